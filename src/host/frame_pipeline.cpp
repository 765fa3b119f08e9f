#include "host/frame_pipeline.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint64_t kWakeEvery = 4;
}

FramePipeline::FramePipeline(unsigned encoders, Encode encode, Write write)
    : encode_(std::move(encode)), write_(std::move(write)) {
    encoders = std::max(1u, encoders);
    // Enough slots that every encoder has one to work on while the writer drains the oldest
    // and the demo fills the next.
    slots_.resize(size_t{encoders} * 2 + 2);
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

bool FramePipeline::Push(const VideoCardView& view) {
    // Compared and copied on this thread: cheap next to a frame's rendering, and it lets an
    // unchanged frame skip its copy and its encoding.
    const bool repeat = haveLast_ && last_.SameAs(view);
    if (!repeat) {
        last_.CopyFrom(view);
        haveLast_ = true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (pushed_ - written_ >= slots_.size()) {
        // Full: make sure every thread is at work before waiting for a slot.
        lock.unlock();
        work_.notify_all();
        encoded_.notify_one();
        lock.lock();
        freed_.wait(lock, [this] { return failed_ || pushed_ - written_ < slots_.size(); });
    }
    if (failed_ || finished_) {
        return false;
    }
    Slot& slot = slots_[pushed_ % slots_.size()];
    slot.repeat = repeat;
    if (repeat) {
        slot.state = SlotState::kEncoded;
    } else {
        slot.state = SlotState::kQueued;
        slot.frame.graphics = last_.graphics;
        std::memcpy(slot.frame.pixels.data(), last_.pixels.data(), last_.pixels.size());
        std::memcpy(slot.frame.dac, last_.dac, sizeof last_.dac);
    }
    ++pushed_;
    // Waking a sleeping thread costs the waker tens of microseconds: this thread wakes one
    // encoder (and the writer, for repeats) once every few frames, and a woken encoder wakes
    // the next while work is left.
    const bool wake = pushed_ % kWakeEvery == 0;
    lock.unlock();
    if (wake) {
        work_.notify_one();
        encoded_.notify_one();
    }
    return true;
}

void FramePipeline::EncoderMain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The oldest frame nobody encodes yet; repeats need no encoder (and may be written,
        // their slots reused, before an encoder passes them).
        nextToEncode_ = std::max(nextToEncode_, written_);
        while (nextToEncode_ < pushed_ && slots_[nextToEncode_ % slots_.size()].repeat) {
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
            encode_(slot.frame, slot.bytes);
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
        if (written_ < pushed_ && !failed_) {
            Slot& slot = slots_[written_ % slots_.size()];
            if (slot.state == SlotState::kEncoded) {
                if (!slot.repeat) {
                    std::swap(previous, slot.bytes);
                }
                const uint64_t index = written_;
                lock.unlock();
                const bool ok = write_(index, previous);
                lock.lock();
                slot.state = SlotState::kFree;
                if (ok) {
                    ++written_;
                } else {
                    failed_ = true;
                }
                freed_.notify_all();
                continue;
            }
        }
        if (stopping_ && (written_ == pushed_ || failed_)) {
            return;
        }
        encoded_.wait(lock);
    }
}

bool FramePipeline::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_) {
            return !failed_;
        }
        finished_ = true;
        stopping_ = true;
    }
    work_.notify_all();
    encoded_.notify_all();
    for (std::thread& thread : encoders_) {
        thread.join();
    }
    writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

uint64_t FramePipeline::Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}
