/*
 * Rewrites one progress line on standard error while a recording runs. Start fixes the clock and
 * the total, Show limits how often the line is redrawn, and Done ends it; nothing is written
 * unless Start found a terminal.
 */
#include "host/capture_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace {
constexpr auto kInterval = std::chrono::milliseconds(250);
}

void CaptureProgress::Start(uint64_t total) {
    enabled_ = isatty(STDERR_FILENO) == 1;
    shown_ = false;
    total_ = total;
    start_ = Clock::now();
    nextShow_ = start_ + kInterval;
}

void CaptureProgress::Show(uint64_t frames, bool last) {
    // A recording that ends before the first interval has printed nothing, so the call from Done
    // leaves no line at all.
    if (!enabled_ || (last && !shown_)) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < nextShow_ && !last) {
        return;
    }
    nextShow_ = now + kInterval;
    ConsoleEndLine();  // the show's last line stays: the progress goes below it
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    if (total_ > 0) {
        // The count is capped at the total: 710 frames of 700 show 100 % and 0 s left, where the
        // unsigned subtraction would wrap.
        const uint64_t done = std::min(frames, total_);
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        std::fprintf(stderr, "\rdruml: recording %3u %%, %.0f frames a second, %.0f s left  ",
                     static_cast<unsigned>(done * 100 / total_), rate, left);
    } else {
        std::fprintf(stderr, "\rdruml: recording, %llu frames, %.0f frames a second  ",
                     static_cast<unsigned long long>(frames), rate);
    }
    std::fflush(stderr);
    shown_ = true;
}

void CaptureProgress::Done(uint64_t frames) {
    Show(frames, true);
    if (shown_) {
        std::fputc('\n', stderr);
        shown_ = false;
    }
}
