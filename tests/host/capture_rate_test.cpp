// A recording's rate against the show's 70 Hz: which show frame each recording frame shows,
// where its sound begins, and the show frames a range needs.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/capture_rate.h"
#include "platform/machine_setup.h"

namespace {

// A frame's moment is k / fps; the show frame on screen then is the newest presented at or
// before it, so a show frame presented at that very moment is the one shown.
TEST(CaptureRate, EachFrameShowsTheShowFrameOnScreenAtItsMoment) {
    struct Case {
        uint32_t fps;
        uint64_t frame;
        uint64_t show;
    };
    const Case cases[] = {
        {60, 5, 5},   {60, 6, 7},  // 0.1 s: show frame 7 is presented exactly then
        {60, 7, 8},   {60, 59, 68},     {60, 60, 70}, {100, 9, 6},      {100, 10, 7},
        {100, 11, 7}, {24, 11, 32},     {24, 12, 35}, {24, 13, 37},     {70, 0, 0},
        {70, 1, 1},   {70, 9589, 9589}, {1, 1, 70},   {240, 23, 6},     {240, 24, 7},
        {7, 1, 10},   {13, 13, 70},     {13, 12, 64}, {60, 8220, 9590},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureShowFrame(c.frame, c.fps), c.show) << c.fps << " fps, frame " << c.frame;
    }
    // The recording pushes frame k at the yield of its show frame: the frames from that
    // show frame are the first at or after k's, and the next show frame's come after k.
    for (uint32_t fps = kCaptureFpsMin; fps <= kCaptureFpsMax; ++fps) {
        for (uint64_t k = 0; k < 800; ++k) {
            const uint64_t show = CaptureShowFrame(k, fps);
            ASSERT_LE(CaptureFirstFrameFrom(show, fps), k) << fps << " fps, frame " << k;
            ASSERT_GT(CaptureFirstFrameFrom(show + 1, fps), k) << fps << " fps, frame " << k;
        }
    }
    // Sound: 735 sample frames a frame at 60; at 24, 1837.5, so the halves alternate.
    EXPECT_EQ(CaptureFirstSample(1, 60, 44100), 735u);
    EXPECT_EQ(CaptureFirstSample(1, 24, 44100), 1837u);
    EXPECT_EQ(CaptureFirstSample(2, 24, 44100), 3675u);
    EXPECT_EQ(CaptureFirstSample(7, 70, 44100), 7u * 630);
}

TEST(CaptureRate, AShowFramesMomentGivesTheFrameBack) {
    for (uint64_t i = 0; i < 200000; ++i) {
        ASSERT_EQ(MachineFrameAtMicros(ShowFrameMicros(i), kShowFps), i) << i;
    }
}

// At 70 a range is the machine's own frames, as before; at other rates the show runs from the
// frame on screen at the first frame's moment to the one that holds the last frame's sound.
TEST(CaptureRate, ARangeNeedsTheShowFramesOfItsPicturesAndItsSound) {
    for (uint64_t start : {0ull, 1ull, 14285ull, 14286ull, 13500000ull, 13500001ull, 99999999ull}) {
        for (uint64_t end : {0ull, 14286ull, 15500000ull, 15500001ull, 137000000ull}) {
            if (end != 0 && end <= start) {
                continue;
            }
            const CaptureRange r = CaptureRangeOf(start, end, 70, 44100);
            const uint64_t first = MachineFrameAtMicros(start, 70);
            const uint64_t last = end == 0 ? 0 : MachineFrameAtMicros(end, 70);
            EXPECT_EQ(r.first, first);
            EXPECT_EQ(r.showFirst, first);
            EXPECT_EQ(r.firstSample, first * 630);
            EXPECT_EQ(r.end, last);
            EXPECT_EQ(r.showEnd, last);
            EXPECT_EQ(r.endSample, last * 630);
        }
    }
    struct Case {
        uint64_t start, end;
        uint32_t fps;
        CaptureRange want;
    };
    const Case cases[] = {
        // 0.016 s: frame 1 at 60 (0.0167 s) shows show frame 1, which begins before the start.
        {16000, 0, 60, {1, 0, 735, 0, 1, 0}},
        // 0.1 s at 60: frame 6, the moment of show frame 7.
        {100000, 200000, 60, {6, 12, 4410, 8820, 7, 14}},
        // Frame 23 at 24 (0.958 s) shows show frame 67, but its sound runs to 1 s.
        {0, 1000000, 24, {0, 24, 0, 44100, 0, 70}},
        // One frame a second: frame 3 shows show frame 210 and sounds to 4 s.
        {2500000, 3500000, 1, {3, 4, 132300, 176400, 210, 280}},
        // No frame falls in a range this short at 24: nothing is recorded.
        {1000, 2000, 24, {1, 1, 1837, 1837, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end) + " at " +
                     std::to_string(c.fps));
        const CaptureRange r = CaptureRangeOf(c.start, c.end, c.fps, 44100);
        EXPECT_EQ(r.first, c.want.first);
        EXPECT_EQ(r.end, c.want.end);
        EXPECT_EQ(r.firstSample, c.want.firstSample);
        EXPECT_EQ(r.endSample, c.want.endSample);
        EXPECT_EQ(r.showFirst, c.want.showFirst);
        EXPECT_EQ(r.showEnd, c.want.showEnd);
    }
}

}  // namespace
