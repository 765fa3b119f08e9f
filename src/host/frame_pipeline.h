// A capture's frames on their way to disk: the demo thread hands each frame over and goes on
// rendering; a pool of encoder threads turns frames into bytes; writer threads write them (one
// writer: in order). A frame equal to the one before is not encoded again: its bytes are
// written again. A fixed number of frames is in flight; handing one over waits when all slots
// are taken.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_port.h"

class FramePipeline {
  public:
    // What an encoder makes of a frame: its bytes and the hash of its pixels. The buffers are
    // reused from frame to frame (no allocation, no page faults once they have grown).
    struct Encoded {
        std::vector<uint8_t> bytes;
        uint64_t hash = 0;
    };
    // Encoder threads run `encode` (frame -> `out`, its bytes emptied first). Writer threads
    // run `write` for frame `index`, taking the frames in order; with several writers, writes
    // of neighbouring frames overlap. False ends the pipeline's writing (the caller keeps the
    // reason). Both are called on pipeline threads, never on the caller's.
    using Encode = std::function<void(const HostFrame& frame, Encoded& out)>;
    using Write = std::function<bool(uint64_t index, const Encoded& encoded)>;

    // `maxSlots` (0: no bound) bounds the frames in flight where each is large.
    FramePipeline(unsigned encoders, unsigned writers, Encode encode, Write write,
                  unsigned maxSlots = 0);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;
    ~FramePipeline();

    // Encoder threads for this machine: one fewer than the cores, at least one.
    static unsigned DefaultEncoders();

    // The next frame, as the card shows it now. False once a write has failed. Called on one
    // thread only (the demo's).
    bool Push(const VideoCardView& view);
    // Run by Push about ten times a second while it waits for a slot, without the pipeline's
    // lock (so it may end the process: an interrupt is acted on while the encoder stalls).
    void SetWaitCheck(std::function<void()> check) { waitCheck_ = std::move(check); }
    // Waits until every frame handed over is written (or writing failed) and stops the threads.
    // False when a write failed. Safe to call more than once, on the thread that pushes.
    bool Finish();
    // Frames written so far without a gap (any thread).
    uint64_t Written();
    // After Finish: frames written past the first that failed (several writers), in order.
    std::vector<uint64_t> WrittenAfterGap();

  private:
    enum class SlotState { kFree, kQueued, kEncoding, kEncoded, kWriting, kWritten, kFailed };
    // An encoded frame and the holders of it (its slot until a writer takes it, the newest
    // taken, writers writing it); back to the spares when none is left. Under mutex_.
    struct Buffer {
        Encoded encoded;
        int users = 0;
    };
    struct Slot {
        SlotState state = SlotState::kFree;
        int frame = -1;  // index into frames_; -1: same as the frame before, its bytes again
        Buffer* buffer = nullptr;
    };

    int FreeFrame(uint64_t written) const;
    Buffer* TakeBuffer();
    void Release(Buffer* buffer);
    void Publish(std::unique_lock<std::mutex>& lock);
    void EncoderMain();
    void WriterMain();

    Encode encode_;
    Write write_;
    std::function<void()> waitCheck_;
    std::vector<Slot> slots_;
    // One more frame than slots: every slot in flight may hold its own and the last one pushed
    // stays to compare the next against. Only the caller's thread writes them.
    std::vector<HostFrame> frames_;
    uint64_t batch_ = 1;  // frames filled before the threads are told
    std::mutex mutex_;
    std::condition_variable work_;     // encoders: a frame was queued, or stop
    std::condition_variable encoded_;  // writer: a frame is ready, or stop
    std::condition_variable freed_;    // Push: a slot came free, or writing failed
    uint64_t pushed_ = 0;              // frames the pipeline threads may see
    uint64_t nextToEncode_ = 0;
    uint64_t nextToWrite_ = 0;
    Buffer* lastBuffer_ = nullptr;  // of the newest frame a writer took that was not a repeat
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<Buffer*> spare_;
    std::atomic<uint64_t> written_{0};  // changed under mutex_; read without it by Push
    std::atomic<bool> failed_{false};   // likewise
    bool stopping_ = false;
    bool finished_ = false;
    // The caller's thread only: slots filled (pushed_ catches up at each batch), the frame
    // pushed last, and for each frame the slot that holds it, plus one (0: none yet).
    uint64_t filled_ = 0;
    int last_ = -1;
    std::vector<uint64_t> frameSlot_;
    std::vector<std::thread> encoders_;
    std::vector<std::thread> writers_;
};
