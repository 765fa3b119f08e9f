/*
 * Decides when the show bar is visible and paints it over the scaled picture. The timer is fed the
 * show clock, the wall clock and the pause on each pass; it remembers the last moment that called
 * for the bar, and the opacity is worked out from that moment alone. Drawing keeps no state: it
 * takes a view and an opacity, derives every size from the picture's height, and paints back to
 * front, so backdrop, text, track and mark must stay in that order.
 */
#include "host/show_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/bar_font.h"

void ShowBarTimer::Observe(Clock::time_point now, uint64_t showMicros, bool paused) {
    if (seen_) {
        const int64_t wall =
            std::chrono::duration_cast<std::chrono::microseconds>(now - lastNow_).count();
        // A pass that touches a pause at either end expects the show clock to stand still, so a
        // seek made while paused still counts as a jump.
        const int64_t expected = paused || paused_ ? 0 : wall;
        // The unsigned difference wraps on a backward seek and the cast restores its sign:
        // 9,000,000 to 4,000,000 gives -5,000,000.
        const int64_t moved = static_cast<int64_t>(showMicros - lastShow_);
        if (std::llabs(moved - expected) > kJumpMicros) {
            wanted_ = now;
        }
    }
    // Shown all through a pause, and held from its resume on.
    if (paused || paused_) {
        // The first pass after a resume still has paused_ true, so the hold is counted from there.
        wanted_ = now;
    }
    seen_ = true;
    paused_ = paused;
    lastNow_ = now;
    lastShow_ = showMicros;
}

float ShowBarTimer::Opacity(Clock::time_point now) const {
    if (!wanted_) {
        return 0.0f;
    }
    if (paused_) {
        return 1.0f;
    }
    const Clock::duration since = now - *wanted_;
    if (since <= kHold) {
        return 1.0f;
    }
    if (since >= kHold + kFade) {
        return 0.0f;
    }
    // 2.1 s after the last request, 0.1 s of the 0.4 s fade is gone: 0.75.
    return 1.0f - std::chrono::duration<float>(since - kHold) / kFade;
}

// Cuts to tenths without rounding, and minutes never roll over into hours: 83,450,000 gives 834
// tenths, "1:23.4".
std::string ShowBarTime(uint64_t micros) {
    const uint64_t tenths = micros / 100000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

namespace {

struct Painter {
    SDL_Renderer* renderer;
    float opacity;
    int unit;  // one pixel of the bar's design, in window pixels

    void Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) const {
        SDL_SetRenderDrawColor(renderer, r, g, b, static_cast<uint8_t>(a * opacity + 0.5f));
    }
    void Fill(int x, int y, int w, int h) const {
        const SDL_Rect rect = {x, y, w, h};
        SDL_RenderFillRect(renderer, &rect);
    }
    int TextWidth(const std::string& text) const {
        // Leaves off one design pixel after the last glyph; empty text is handled apart, as it
        // would come out negative.
        return text.empty() ? 0 : (static_cast<int>(text.size()) * kBarGlyphAdvance - 1) * unit;
    }
    // One rectangle per lit run of a glyph's row.
    void Text(int x, int y, const std::string& text) const {
        std::vector<SDL_Rect> runs;
        for (const char c : text) {
            const uint8_t* rows = BarGlyph(c);
            for (int row = 0; row < kBarGlyphHeight; ++row) {
                // Bit 0x10 is the leftmost column. A row of 0x16 gives two runs: column 0, then
                // columns 2 and 3.
                for (int column = 0; column < kBarGlyphWidth;) {
                    if (!(rows[row] & (0x10 >> column))) {
                        ++column;
                        continue;
                    }
                    const int begin = column;
                    while (column < kBarGlyphWidth && (rows[row] & (0x10 >> column))) {
                        ++column;
                    }
                    runs.push_back(
                        {x + begin * unit, y + row * unit, (column - begin) * unit, unit});
                }
            }
            x += kBarGlyphAdvance * unit;
        }
        if (!runs.empty()) {
            SDL_RenderFillRects(renderer, runs.data(), static_cast<int>(runs.size()));
        }
    }
};

}  // namespace

void DrawShowBar(SDL_Renderer* renderer, const SDL_Rect& picture, const ShowBarView& view,
                 float opacity) {
    if (opacity <= 0.0f || picture.w <= 0 || picture.h <= 0) {
        return;
    }
    // The bar's design is 320 pixels wide, like the picture it lies on: one design pixel is as
    // many window pixels as one of the picture's.
    const Painter paint{renderer, opacity, std::max(1, picture.h / 240)};
    const int u = paint.unit;
    const int pad = 3 * u;
    const int height = pad + kBarGlyphHeight * u + 3 * u + 3 * u + pad;
    const int top = picture.y + picture.h - height;
    const int left = picture.x + pad, right = picture.x + picture.w - pad;
    // Without blending SDL ignores the alpha, and neither the see-through backdrop nor the fade
    // would show.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    paint.Colour(0, 0, 0, 176);
    paint.Fill(picture.x, top, picture.w, height);

    // The first line: a pause sign, the part's name, and the time on the right.
    const int textTop = top + pad;
    int x = left;
    paint.Colour(255, 255, 255);
    if (view.paused) {
        paint.Fill(x, textTop, 2 * u, kBarGlyphHeight * u);
        paint.Fill(x + 4 * u, textTop, 2 * u, kBarGlyphHeight * u);
        x += 10 * u;
    }
    const std::vector<ShowChapter> none;
    const std::vector<ShowChapter>& chapters = view.chapters ? *view.chapters : none;
    // The length covers the current moment and the last chapter's start even if the view gives 0;
    // the 1 keeps at() from dividing by zero.
    const uint64_t length =
        std::max<uint64_t>({view.lengthMicros, view.showMicros,
                            chapters.empty() ? 0 : chapters.back().startMicros, 1});
    const std::string time = ShowBarTime(view.showMicros) + " / " + ShowBarTime(length);
    const int timeLeft = right - paint.TextWidth(time);
    paint.Text(timeLeft, textTop, time);
    if (view.current >= 0 && static_cast<size_t>(view.current) < chapters.size()) {
        std::string name = chapters[view.current].name;
        // A long name gives way to the time.
        const int room = (timeLeft - 4 * kBarGlyphAdvance * u - x) / (kBarGlyphAdvance * u);
        // Room is negative in a narrow picture; it is compared as int and clamped before the cast,
        // which would otherwise ask for a huge string.
        if (room < static_cast<int>(name.size())) {
            name.resize(static_cast<size_t>(std::max(0, room)));
        }
        paint.Text(x, textTop, name);
    }

    // The running order: one segment per part, the one playing lit, a mark at the moment.
    const int trackTop = textTop + kBarGlyphHeight * u + 3 * u;
    const int trackHeight = 3 * u;
    const int width = right - left;
    // With left 9 and width 942, half the length lands at 480. The product is taken in double, so
    // long times cannot overflow it.
    const auto at = [&](uint64_t micros) {
        return left + static_cast<int>(static_cast<double>(std::min(micros, length)) * width /
                                       static_cast<double>(length));
    };
    if (chapters.empty()) {
        paint.Colour(110, 110, 110);
        paint.Fill(left, trackTop, width, trackHeight);
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        const int begin = at(chapters[i].startMicros);
        // Ends one unit early to leave a gap before the next part; the last part runs to the right
        // edge.
        const int end = i + 1 < chapters.size() ? at(chapters[i + 1].startMicros) - u : right;
        if (static_cast<int>(i) == view.current) {
            paint.Colour(255, 190, 40);
        } else {
            paint.Colour(110, 110, 110);
        }
        // Parts that start together or nearly so would get no width or a negative one; they keep
        // one unit.
        paint.Fill(begin, trackTop, std::max(u, end - begin), trackHeight);
    }
    paint.Colour(255, 255, 255);
    paint.Fill(at(view.showMicros) - u, trackTop - u, 2 * u, trackHeight + 2 * u);
}
