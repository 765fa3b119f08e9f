#include "host/capture_rate.h"

#include <algorithm>

#include "platform/machine_setup.h"

namespace {

uint64_t MulDivDown(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product / c + (product % c != 0 ? 1 : 0));
}

}  // namespace

uint64_t CaptureShowFrame(uint64_t k, uint32_t fps) {
    return MulDivDown(k, kShowFps, fps);
}

uint64_t CaptureFirstFrameFrom(uint64_t showFrame, uint32_t fps) {
    return MulDivUp(showFrame, fps, kShowFps);
}

uint64_t CaptureFirstSample(uint64_t k, uint32_t fps, uint32_t rate) {
    return MulDivDown(k, rate, fps);
}

uint64_t ShowFrameMicros(uint64_t showFrame) {
    // Rounded down: a moment past the frame's own would make the frame after it the first.
    return MulDivDown(showFrame, 1000000, kShowFps);
}

CaptureRange CaptureRangeOf(uint64_t startMicros, uint64_t endMicros, uint32_t fps, uint32_t rate) {
    CaptureRange range;
    range.first = MachineFrameAtMicros(startMicros, fps);
    range.firstSample = CaptureFirstSample(range.first, fps, rate);
    range.showFirst = CaptureShowFrame(range.first, fps);
    if (endMicros > 0) {
        range.end = std::max(range.first, MachineFrameAtMicros(endMicros, fps));
        range.endSample = CaptureFirstSample(range.end, fps, rate);
        // The show runs until the last frame's picture is on screen and its sound is mixed
        // (show frame i's sound ends at sample floor((i + 1) x rate / 70)).
        const uint64_t forPicture = range.end > 0 ? CaptureShowFrame(range.end - 1, fps) + 1 : 0;
        const uint64_t forSound = MulDivUp(range.endSample, kShowFps, rate);
        range.showEnd = std::max({forPicture, forSound, range.showFirst});
    }
    return range;
}
