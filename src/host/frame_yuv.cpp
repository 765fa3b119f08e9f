/*
 * Turns one palette frame into three consecutive byte planes: full-size luma, then the two chroma
 * planes at half size in both directions. The frame's DAC is first converted into three 256-entry
 * tables, so the colour arithmetic runs once per palette entry and each pixel costs only lookups.
 * Nothing is kept between calls; the result depends on the frame alone.
 */
#include "host/frame_yuv.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kChromaWidth = kVideoSiteWidth / 2;
constexpr uint32_t kChromaHeight = kVideoSiteHeight / 2;

// The clamp comes before the cast because converting an out-of-range double to uint8_t is
// undefined.
uint8_t Clamp8(double v) {
    const double r = std::nearbyint(v);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// The source row shown on output row y (of `height` rows).
uint32_t SourceRow(uint32_t y, uint32_t height) {
    // Integer division repeats rows unevenly. With 200 source rows and 960 output rows, rows 0-4
    // show source row 0 (4 * 200 / 960 = 0), while source row 4 covers only rows 20-23.
    return y * HostFrame::kHeight / height;
}

}  // namespace

void HostFrameToVideoSiteYuv(const HostFrame& frame, std::vector<uint8_t>& out) {
    uint8_t lumaOf[256], blueOf[256], redOf[256];
    for (int i = 0; i < 256; ++i) {
        const double r = DacTo8Bit(frame.dac[i * 3]) / 255.0;
        const double g = DacTo8Bit(frame.dac[i * 3 + 1]) / 255.0;
        const double b = DacTo8Bit(frame.dac[i * 3 + 2]) / 255.0;
        // White gives y = 1, so luma 16 + 219 = 235 and both chroma values 128. Pure blue gives b
        // - y = 0.9278, and 0.9278 / 1.8556 = 0.5, so its blue value is 128 + 112 = 240.
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        lumaOf[i] = Clamp8(16 + 219 * y);
        blueOf[i] = Clamp8(128 + 224 * (b - y) / 1.8556);
        redOf[i] = Clamp8(128 + 224 * (r - y) / 1.5748);
    }
    out.resize(size_t{kVideoSiteWidth} * kVideoSiteHeight +
               2 * size_t{kChromaWidth} * kChromaHeight);
    // Taken after the resize, which may move the buffer.
    uint8_t* luma = out.data();
    uint8_t* blue = luma + size_t{kVideoSiteWidth} * kVideoSiteHeight;
    uint8_t* red = blue + size_t{kChromaWidth} * kChromaHeight;
    // Each source pixel is 4 luma samples wide and 2 chroma samples wide; a row equal to the
    // one above is copied.
    for (uint32_t y = 0; y < kVideoSiteHeight; ++y) {
        uint8_t* row = luma + size_t{y} * kVideoSiteWidth;
        // Testing y > 0 first keeps y - 1 from wrapping on the top row.
        if (y > 0 && SourceRow(y, kVideoSiteHeight) == SourceRow(y - 1, kVideoSiteHeight)) {
            std::memcpy(row, row - kVideoSiteWidth, kVideoSiteWidth);
            continue;
        }
        const uint8_t* src =
            frame.pixels.data() + size_t{SourceRow(y, kVideoSiteHeight)} * HostFrame::kWidth;
        for (uint32_t x = 0; x < HostFrame::kWidth; ++x) {
            std::memset(row + x * 4, lumaOf[src[x]], 4);
        }
    }
    for (uint32_t y = 0; y < kChromaHeight; ++y) {
        uint8_t* u = blue + size_t{y} * kChromaWidth;
        uint8_t* v = red + size_t{y} * kChromaWidth;
        if (y > 0 && SourceRow(y, kChromaHeight) == SourceRow(y - 1, kChromaHeight)) {
            std::memcpy(u, u - kChromaWidth, kChromaWidth);
            std::memcpy(v, v - kChromaWidth, kChromaWidth);
            continue;
        }
        // Chroma is picked, not averaged: chroma row y uses the same source row as luma row 2y.
        const uint8_t* src =
            frame.pixels.data() + size_t{SourceRow(y, kChromaHeight)} * HostFrame::kWidth;
        for (uint32_t x = 0; x < HostFrame::kWidth; ++x) {
            u[x * 2] = u[x * 2 + 1] = blueOf[src[x]];
            v[x * 2] = v[x * 2 + 1] = redOf[src[x]];
        }
    }
}
