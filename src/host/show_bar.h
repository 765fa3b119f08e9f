// The bar the window draws at the bottom of the picture while the show is paused or just after
// a seek: the part's name, the time and the running order as chapters. It is the window's own
// drawing over the scaled picture: the demo's frame, and so a recording, never holds it.
#pragma once
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/show_control.h"

// When the bar shows: while paused, and for two seconds after a seek or a resume; then it fades
// out. A seek is seen as the show clock jumping against the wall clock.
class ShowBarTimer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kHold = std::chrono::seconds(2);
    static constexpr Clock::duration kFade = std::chrono::milliseconds(400);
    // More than this between the show clock's step and the wall clock's is a seek.
    static constexpr int64_t kJumpMicros = 250000;

    // Every pass of the window's loop, with the show clock and the pause as they are now.
    void Observe(Clock::time_point now, uint64_t showMicros, bool paused);
    // 1 while shown, 0 when gone, in between while it fades.
    float Opacity(Clock::time_point now) const;

  private:
    bool seen_ = false;
    bool paused_ = false;
    Clock::time_point lastNow_;
    uint64_t lastShow_ = 0;
    std::optional<Clock::time_point> wanted_;  // the last moment something asked for the bar
};

struct ShowBarView {
    const std::vector<ShowChapter>* chapters = nullptr;
    int current = -1;  // the chapter playing, -1 before the first
    uint64_t showMicros = 0;
    uint64_t lengthMicros = 0;  // the show's length; the chapters' track spans it
    bool paused = false;
};

// "m:ss.t" of a show-clock time.
std::string ShowBarTime(uint64_t micros);
// Draws the bar over the bottom of `picture` (window pixels) at `opacity`.
void DrawShowBar(SDL_Renderer* renderer, const SDL_Rect& picture, const ShowBarView& view,
                 float opacity);
