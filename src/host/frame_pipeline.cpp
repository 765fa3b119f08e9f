#include "host/frame_pipeline.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Frames the caller fills before it takes the lock and wakes a thread: waking a sleeping thread
// costs the waker tens of microseconds, and on the demo thread that is the capture's speed.
constexpr uint64_t kBatch = 8;
}  // namespace

FramePipeline::FramePipeline(unsigned encoders, Encode encode, Write write)
    : encode_(std::move(encode)), write_(std::move(write)) {
    encoders = std::max(1u, encoders);
    // Enough slots that every encoder has one to work on while the writer drains the oldest
    // and the demo fills the next batch.
    slots_.resize(size_t{encoders} * 2 + 2 + kBatch);
    frames_.resize(slots_.size() + 1);
    frameSlot_.assign(frames_.size(), 0);
    batch_ = std::clamp<uint64_t>(kBatch, 1, slots_.size() / 2);
    for (unsigned i = 0; i < encoders; ++i) {
        encoders_.emplace_back(&FramePipeline::EncoderMain, this);
    }
    writer_ = std::thread(&FramePipeline::WriterMain, this);
}

FramePipeline::~FramePipeline() {
    Finish();
}

unsigned FramePipeline::DefaultEncoders() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores - 1 : 1;
}

// A frame no slot in flight holds and not the last one pushed. With fewer than slots_.size()
// slots in flight there always is one.
int FramePipeline::FreeFrame(uint64_t written) const {
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (static_cast<int>(i) != last_ && frameSlot_[i] <= written) {
            return static_cast<int>(i);
        }
    }
    std::abort();  // unreachable: the slots bound the frames in flight
}

// Lets the pipeline threads see every slot filled so far and wakes those that have work.
void FramePipeline::Publish(std::unique_lock<std::mutex>& lock) {
    bool frames = false, repeats = false;
    for (uint64_t i = pushed_; i < filled_; ++i) {
        (slots_[i % slots_.size()].frame < 0 ? repeats : frames) = true;
    }
    pushed_ = filled_;
    lock.unlock();
    // One encoder; a woken encoder wakes the next while work is left. The writer only needs
    // this thread for repeats: encoders tell it about the rest.
    if (frames) {
        work_.notify_one();
    }
    if (repeats) {
        encoded_.notify_one();
    }
    lock.lock();
}

bool FramePipeline::Push(const VideoCardView& view) {
    if (finished_ || failed_.load(std::memory_order_acquire)) {
        return false;
    }
    // Compared against the frame pushed last, which stays in its buffer: an unchanged frame
    // is neither copied nor encoded.
    const bool repeat = last_ >= 0 && frames_[static_cast<size_t>(last_)].SameAs(view);
    uint64_t written = written_.load(std::memory_order_acquire);
    if (filled_ - written >= slots_.size()) {
        std::unique_lock<std::mutex> lock(mutex_);
        Publish(lock);
        freed_.wait(lock, [this] {
            return failed_.load(std::memory_order_relaxed) ||
                   filled_ - written_.load(std::memory_order_relaxed) < slots_.size();
        });
        if (failed_.load(std::memory_order_relaxed)) {
            return false;
        }
        written = written_.load(std::memory_order_relaxed);
    }
    // The slot and, for a new frame, its buffer are free and no other thread looks at them
    // until they are published.
    Slot& slot = slots_[filled_ % slots_.size()];
    if (repeat) {
        slot.frame = -1;
        slot.state = SlotState::kEncoded;
    } else {
        const int frame = FreeFrame(written);
        frames_[static_cast<size_t>(frame)].CopyFrom(view);
        frameSlot_[static_cast<size_t>(frame)] = filled_ + 1;
        last_ = frame;
        slot.frame = frame;
        slot.state = SlotState::kQueued;
    }
    ++filled_;
    if (filled_ - pushed_ >= batch_) {
        std::unique_lock<std::mutex> lock(mutex_);
        Publish(lock);
    }
    return true;
}

void FramePipeline::EncoderMain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The oldest frame nobody encodes yet; repeats need no encoder (and may be written,
        // their slots reused, before an encoder passes them).
        nextToEncode_ = std::max(nextToEncode_, written_.load(std::memory_order_relaxed));
        while (nextToEncode_ < pushed_ && slots_[nextToEncode_ % slots_.size()].frame < 0) {
            ++nextToEncode_;
        }
        if (nextToEncode_ < pushed_) {
            Slot& slot = slots_[nextToEncode_ % slots_.size()];
            ++nextToEncode_;
            slot.state = SlotState::kEncoding;
            const bool more = nextToEncode_ < pushed_;
            lock.unlock();
            if (more) {
                work_.notify_one();
            }
            encode_(frames_[static_cast<size_t>(slot.frame)], slot.bytes);
            lock.lock();
            slot.state = SlotState::kEncoded;
            encoded_.notify_one();
            continue;
        }
        if (stopping_) {
            return;
        }
        work_.wait(lock);
    }
}

void FramePipeline::WriterMain() {
    std::vector<uint8_t> previous;  // the bytes of the last frame that was encoded
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const uint64_t written = written_.load(std::memory_order_relaxed);
        if (written < pushed_ && !failed_.load(std::memory_order_relaxed)) {
            Slot& slot = slots_[written % slots_.size()];
            if (slot.state == SlotState::kEncoded) {
                if (slot.frame >= 0) {
                    std::swap(previous, slot.bytes);
                }
                lock.unlock();
                const bool ok = write_(written, previous);
                lock.lock();
                slot.state = SlotState::kFree;
                if (ok) {
                    // Release: the caller reuses the slot and its frame once it sees this.
                    written_.store(written + 1, std::memory_order_release);
                } else {
                    failed_.store(true, std::memory_order_release);
                }
                freed_.notify_all();
                continue;
            }
        }
        if (stopping_ && (written == pushed_ || failed_.load(std::memory_order_relaxed))) {
            return;
        }
        encoded_.wait(lock);
    }
}

bool FramePipeline::Finish() {
    if (finished_) {
        return !failed_.load();
    }
    finished_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        pushed_ = filled_;
        stopping_ = true;
    }
    work_.notify_all();
    encoded_.notify_all();
    for (std::thread& thread : encoders_) {
        thread.join();
    }
    writer_.join();
    return !failed_.load();
}

uint64_t FramePipeline::Written() {
    return written_.load(std::memory_order_acquire);
}
