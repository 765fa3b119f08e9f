// The rasterizer's own 320 x 200 frame for tools, benchmarks, the fuzzer and tests.
#include "raster/raster_frame.h"

#include <algorithm>
#include <cstring>

#include "display/display.h"

// Sets up a guarded frame in memory and points the global screen description at it for the
// object's lifetime. The constructor saves the globals before replacing them, and the destructor
// puts them back, so nested frames must end in reverse order. The globals point into memory_ and
// rows_, which therefore must not be resized.
RasterFrame::RasterFrame()
    : memory_(kBytes + 2 * kGuardBytes, kGuard),
      pixels_(memory_.data() + kGuardBytes),
      rows_(kHeight),
      savedWidth_(ScreenWidth),
      savedHeight_(ScreenHeight),
      savedCentreX_(ScreenCentreX),
      savedCentreY_(ScreenCentreY),
      savedRows_(RowOffsets),
      savedTarget_(SpanTarget) {
    std::memcpy(savedSpanRows_, SpanRowOffsets, sizeof savedSpanRows_);
    // Clears the pixels only; the guard bytes on both sides keep the value memory_ was built with.
    Fill(0);
    for (int r = 0; r < kHeight; ++r) {
        rows_[r] = static_cast<uint32_t>(r * kWidth);
    }
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    // Midway between the first and last column: (0 + 319) / 2.
    ScreenCentreX = 159.5f;
    ScreenCentreY = 99.5f;
    RowOffsets = rows_.data();
    SetSpanTarget(kWidth, kHeight, pixels_);
}

RasterFrame::~RasterFrame() {
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
    ScreenCentreX = savedCentreX_;
    ScreenCentreY = savedCentreY_;
    RowOffsets = savedRows_;
    SpanTarget = savedTarget_;
    std::memcpy(SpanRowOffsets, savedSpanRows_, sizeof savedSpanRows_);
}

void RasterFrame::Fill(uint8_t value) {
    std::fill(pixels_, pixels_ + kBytes, value);
}

bool RasterFrame::GuardsIntact() const {
    const auto intact = [](const uint8_t* from) {
        return std::all_of(from, from + kGuardBytes, [](uint8_t b) { return b == kGuard; });
    };
    // The guards are the 4096 bytes before pixels_ and the 4096 after its 64,000.
    return intact(memory_.data()) && intact(pixels_ + kBytes);
}

std::vector<uint8_t> MakeRasterTexture(uint8_t (*pattern)(int c, int r)) {
    std::vector<uint8_t> texture(65536);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            // Rows follow one another, 256 bytes each: column 3 of row 2 is byte 515.
            texture[r * 256 + c] = pattern(c, r);
        }
    }
    return texture;
}
