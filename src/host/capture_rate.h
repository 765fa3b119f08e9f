// A recording's frame rate against the show's own. The show always runs at 70 Hz, the refresh
// of mode 13h: what a viewer on a real display sees, and what the browser's ?at= holds. A
// recording at `fps` shows in its frame k (at k / fps s) the show's frame on screen at that
// moment: the newest presented at or before it, show frame floor(k x 70 / fps). A show frame
// presented exactly at that moment is the one shown (at 60 fps frame 6, at 0.1 s, is show frame
// 7, not 6). At rates below 70 some show frames are never shown; above 70 some are shown twice
// or more; at 70 each output frame is its show frame. The soundtrack is the show's, sample for
// sample: output frame k's slice is the sample frames from floor(k x rate / fps) to the next
// frame's first.
#pragma once
#include <cstdint>

inline constexpr uint32_t kShowFps = 70;
// From one frame a second (a frame of each moment) to the fastest common displays: above
// 240 a frame would only repeat what the one before it shows.
inline constexpr uint32_t kCaptureFpsMin = 1;
inline constexpr uint32_t kCaptureFpsMax = 240;

// The show frame that output frame `k` at `fps` shows.
uint64_t CaptureShowFrame(uint64_t k, uint32_t fps);
// The first output frame at `fps` that shows show frame `showFrame` or a later one.
uint64_t CaptureFirstFrameFrom(uint64_t showFrame, uint32_t fps);
// The first sample frame (at `rate` a second) of output frame `k`'s slice of the soundtrack.
uint64_t CaptureFirstSample(uint64_t k, uint32_t fps, uint32_t rate);
// The show-clock moment, in microseconds, at which show frame `showFrame` is the first frame at
// or after it (MachineFrameAtMicros gives the frame back).
uint64_t ShowFrameMicros(uint64_t showFrame);

// What a recording of the show's moments [start, end) at `fps` holds and what it needs of the
// show: output frames [first, end) of the whole recording at that rate (end 0: to the show's
// end), the sample frames [firstSample, endSample) of the soundtrack, and the show frames
// [showFirst, showEnd) that are on screen at those frames' moments and hold that sound.
struct CaptureRange {
    uint64_t first = 0;
    uint64_t end = 0;  // 0: to the end of the show
    uint64_t firstSample = 0;
    uint64_t endSample = 0;  // 0: to the end of the show
    uint64_t showFirst = 0;
    uint64_t showEnd = 0;  // 0: to the end of the show
};
// `endMicros` 0: to the end of the show.
CaptureRange CaptureRangeOf(uint64_t startMicros, uint64_t endMicros, uint32_t fps, uint32_t rate);
