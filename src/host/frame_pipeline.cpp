#include "host/frame_pipeline.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {
// Frames the caller fills before it takes the lock and wakes a thread: waking a sleeping thread
// costs the waker tens of microseconds, and on the demo thread that is the capture's speed.
constexpr uint64_t kBatch = 8;
constexpr int kEncoderNice = 5;
constexpr auto kWaitCheckPeriod =
    std::chrono::milliseconds(100);  // added to the process's nice value for the encoder threads
}  // namespace

FramePipeline::FramePipeline(unsigned encoders, unsigned writers, Encode encode, Write write,
                             unsigned maxSlots)
    : encode_(std::move(encode)), write_(std::move(write)) {
    encoders = std::max(1u, encoders);
    // Enough slots that every encoder has one to work on while the writer drains the oldest
    // and the demo fills the next batch.
    size_t slots = size_t{encoders} * 2 + 2 + kBatch;
    if (maxSlots > 0) {
        slots = std::clamp<size_t>(maxSlots, 2, slots);
    }
    slots_.resize(slots);
    frames_.resize(slots_.size() + 1);
    frameSlot_.assign(frames_.size(), 0);
    batch_ = std::clamp<uint64_t>(kBatch, 1, slots_.size() / 2);
    for (unsigned i = 0; i < encoders; ++i) {
        encoders_.emplace_back(&FramePipeline::EncoderMain, this);
    }
    for (unsigned i = 0; i < std::max(1u, writers); ++i) {
        writers_.emplace_back(&FramePipeline::WriterMain, this);
    }
}

FramePipeline::~FramePipeline() {
    Finish();
}

unsigned FramePipeline::DefaultEncoders() {
    // The cores this process may run on (taskset, a container's share), not the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    const unsigned cores =
        allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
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

FramePipeline::Buffer* FramePipeline::TakeBuffer() {
    if (spare_.empty()) {
        buffers_.push_back(std::make_unique<Buffer>());
        spare_.push_back(buffers_.back().get());
    }
    Buffer* buffer = spare_.back();
    spare_.pop_back();
    buffer->users = 1;
    return buffer;
}

void FramePipeline::Release(Buffer* buffer) {
    if (buffer != nullptr && --buffer->users == 0) {
        spare_.push_back(buffer);
    }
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
        const auto ready = [this] {
            return failed_.load(std::memory_order_relaxed) ||
                   filled_ - written_.load(std::memory_order_relaxed) < slots_.size();
        };
        while (!freed_.wait_for(lock, kWaitCheckPeriod, ready)) {
            if (waitCheck_) {
                lock.unlock();
                waitCheck_();
                lock.lock();
            }
        }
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
    pthread_setname_np(pthread_self(), "druml-encode");  // for top and perf
    // The demo thread is the capture's speed and the encoders have time to spare: on a busy
    // machine the scheduler should favour it. Best effort: a failure changes only the speed.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + kEncoderNice, 19));
    }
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
            Buffer* buffer = TakeBuffer();
            lock.unlock();
            if (more) {
                work_.notify_one();
            }
            buffer->encoded.bytes.clear();
            buffer->encoded.hash = 0;
            encode_(frames_[static_cast<size_t>(slot.frame)], buffer->encoded);
            lock.lock();
            slot.buffer = buffer;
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
    pthread_setname_np(pthread_self(), "druml-write");
    std::unique_lock<std::mutex> lock(mutex_);
    // The next frame in order is ready for a writer: encoded, or a repeat.
    auto ready = [this] {
        if (nextToWrite_ >= pushed_ || failed_.load(std::memory_order_relaxed)) {
            return false;
        }
        const Slot& slot = slots_[nextToWrite_ % slots_.size()];
        return slot.frame < 0 || slot.state == SlotState::kEncoded;
    };
    for (;;) {
        if (ready()) {
            Slot& slot = slots_[nextToWrite_ % slots_.size()];
            if (slot.frame >= 0) {
                Release(lastBuffer_);  // the slot's hold passes to lastBuffer_
                lastBuffer_ = slot.buffer;
                slot.buffer = nullptr;
            }
            Buffer* const buffer = lastBuffer_;
            ++buffer->users;
            const uint64_t index = nextToWrite_++;
            slot.state = SlotState::kWriting;
            const bool more = ready();
            lock.unlock();
            if (more) {
                encoded_.notify_one();  // the next frame for another writer
            }
            const bool ok = write_(index, buffer->encoded);
            lock.lock();
            Release(buffer);
            slot.state = ok ? SlotState::kWritten : SlotState::kFailed;
            if (!ok) {
                failed_.store(true, std::memory_order_release);
            }
            // The frames written without a gap free their slots. Release: the caller reuses a
            // slot and its frame once it sees the count.
            uint64_t written = written_.load(std::memory_order_relaxed);
            while (written < nextToWrite_ &&
                   slots_[written % slots_.size()].state == SlotState::kWritten) {
                slots_[written % slots_.size()].state = SlotState::kFree;
                ++written;
            }
            written_.store(written, std::memory_order_release);
            freed_.notify_all();
            continue;
        }
        if (stopping_ && (nextToWrite_ == pushed_ || failed_.load(std::memory_order_relaxed))) {
            // The others may be waiting for a frame that will not come.
            lock.unlock();
            encoded_.notify_all();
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
    for (std::thread& thread : writers_) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Release(lastBuffer_);
    lastBuffer_ = nullptr;
    return !failed_.load();
}

uint64_t FramePipeline::Written() {
    return written_.load(std::memory_order_acquire);
}

std::vector<uint64_t> FramePipeline::WrittenAfterGap() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> after;
    for (uint64_t i = written_.load(std::memory_order_relaxed); i < nextToWrite_; ++i) {
        if (slots_[i % slots_.size()].state == SlotState::kWritten) {
            after.push_back(i);
        }
    }
    return after;
}
