// A capture's frames on their way to disk: the demo thread hands each frame over and goes on
// rendering; a pool of encoder threads turns frames into bytes; one writer thread writes them in
// order. A frame equal to the one before is not encoded again: its bytes are written again.
// A fixed number of frames is in flight; handing one over waits when all slots are taken.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_port.h"

class FramePipeline {
  public:
    // Encoder threads run `encode` (frame -> bytes, `out` reused from frame to frame). The
    // writer runs `write` for frame `index`; false ends the pipeline's writing (the caller keeps
    // the reason). Both may be called on any pipeline thread, never on the caller's.
    using Encode = std::function<void(const HostFrame& frame, std::vector<uint8_t>& out)>;
    using Write = std::function<bool(uint64_t index, const std::vector<uint8_t>& bytes)>;

    FramePipeline(unsigned encoders, Encode encode, Write write);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;
    ~FramePipeline();

    // Encoder threads for this machine: one fewer than the cores, at least one.
    static unsigned DefaultEncoders();

    // The next frame, as the card shows it now. False once a write has failed.
    bool Push(const VideoCardView& view);
    // Waits until every frame handed over is written (or writing failed) and stops the threads.
    // False when a write failed. Safe to call more than once.
    bool Finish();
    // Frames written so far (any thread).
    uint64_t Written();

  private:
    enum class SlotState { kFree, kQueued, kEncoding, kEncoded };
    struct Slot {
        SlotState state = SlotState::kFree;
        bool repeat = false;  // same as the frame before: write the bytes before again
        HostFrame frame;
        std::vector<uint8_t> bytes;
    };

    void EncoderMain();
    void WriterMain();

    Encode encode_;
    Write write_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable work_;     // encoders: a frame was queued, or stop
    std::condition_variable encoded_;  // writer: a frame is ready, or stop
    std::condition_variable freed_;    // Push: a slot came free, or writing failed
    uint64_t pushed_ = 0;
    uint64_t nextToEncode_ = 0;
    uint64_t written_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    bool finished_ = false;
    HostFrame last_;  // the frame pushed before, on the caller's thread only
    bool haveLast_ = false;
    std::vector<std::thread> encoders_;
    std::thread writer_;
};
