// A recording's progress on standard error, when that is a terminal: percentage, frames a
// second and time left, on one line rewritten a few times a second.
#pragma once
#include <chrono>
#include <cstdint>

class CaptureProgress {
  public:
    // `total`: frames the recording will have (0: unknown, only the count is shown).
    void Start(uint64_t total);
    void Update(uint64_t frames) { Show(frames, false); }
    // The final count, and the end of the line (nothing when nothing was shown).
    void Done(uint64_t frames);

  private:
    void Show(uint64_t frames, bool last);
    using Clock = std::chrono::steady_clock;
    bool enabled_ = false;
    bool shown_ = false;
    uint64_t total_ = 0;
    Clock::time_point start_;
    Clock::time_point nextShow_;
};
