// When the window's show bar shows: while paused, two seconds after a seek or a resume, then a
// short fade; a show clock that keeps step with the wall clock never brings it up.
#include "host/show_bar.h"

#include "host/bar_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = ShowBarTimer::Clock;
using std::chrono::milliseconds;

// Steps run in order through one timer, so an expected opacity depends on the rows before it. What
// counts is how far each clock moved since the last pass: 16 ms of wall time against 5016 ms of
// show time is a seek.
struct Step {
    int wallMs;      // wall clock at this pass
    int64_t showMs;  // show clock at this pass
    bool paused;
    float opacity;  // expected after it
};

// The seek at wall time 16 holds full opacity through 2016. The fade then takes 400 ms: half is
// left at 2216 and nothing at 2416.
TEST(ShowBar, ShowsWhilePausedAndAfterASeekThenFades) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"steady play, with a pass late by 200 ms",
         {{0, 1000, false, 0},
          {16, 1016, false, 0},
          {216, 1216, false, 0},
          {5000, 6000, false, 0}}},
        {"a seek forward: held 2 s, fading, gone",
         {{0, 1000, false, 0},
          {16, 6016, false, 1},
          {2016, 8016, false, 1},
          {2216, 8216, false, 0.5f},
          {2416, 8416, false, 0},
          {9000, 15000, false, 0}}},
        {"a seek back to the start",
         {{0, 40000, false, 0}, {16, 0, false, 1}, {1000, 984, false, 1}, {3000, 2984, false, 0}}},
        {"paused: shown as long as it lasts, and 2 s from the resume",
         {{0, 1000, false, 0},
          {16, 1016, true, 1},
          {10000, 1016, true, 1},
          {10016, 1016, false, 1},
          {12016, 3016, false, 1},
          {12500, 3500, false, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh timer for each case, as it remembers the last pass. The first pass expects no
        // bar even at show time 40000: with nothing before it, it is no jump.
        ShowBarTimer timer;
        const Clock::time_point start{};
        for (const Step& step : c.steps) {
            const Clock::time_point now = start + milliseconds(step.wallMs);
            // Observe comes first, since Opacity at the same instant must already reflect this
            // pass. Show time goes in as microseconds, so showMs must not be negative.
            timer.Observe(now, static_cast<uint64_t>(step.showMs) * 1000, step.paused);
            EXPECT_NEAR(timer.Opacity(now), step.opacity, 0.01f) << "at " << step.wallMs << " ms";
        }
    }
}

TEST(ShowBar, TimesAreMinutesSecondsAndTenths) {
    EXPECT_EQ(ShowBarTime(0), "0:00.0");
    // Tenths are cut, not rounded: one microsecond short of a minute still reads 0:59.9.
    EXPECT_EQ(ShowBarTime(59999999), "0:59.9");
    EXPECT_EQ(ShowBarTime(137000000), "2:17.0");
    // Minutes run on past 59, with no hours field.
    EXPECT_EQ(ShowBarTime(3600000000), "60:00.0");
}

TEST(ShowBar, FontDrawsSmallLettersAsCapitalsAndAnUnknownAsABox) {
    // Copies the glyph's rows, so that glyphs compare by content and not by address.
    const auto rows = [](char c) {
        const uint8_t* r = BarGlyph(c);
        return std::vector<uint8_t>(r, r + kBarGlyphHeight);
    };
    EXPECT_EQ(rows('g'), rows('G'));
    EXPECT_NE(rows('G'), rows('C'));
    EXPECT_EQ(rows(' '), std::vector<uint8_t>(kBarGlyphHeight, 0));
    const std::vector<uint8_t> box = rows('\x7f');
    EXPECT_EQ(rows('~'), box);
    for (char c = '!'; c <= 'Z'; ++c) {
        if (std::string("$<>@^").find(c) == std::string::npos) {
            EXPECT_NE(rows(c), box) << c;
        }
    }
}

}  // namespace
