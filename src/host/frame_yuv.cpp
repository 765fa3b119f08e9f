#include "host/frame_yuv.h"

#include <cmath>

namespace {

uint8_t Clamp8(double v) {
    const double r = std::nearbyint(v);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

void HostFrameToYuv444(const HostFrame& frame, std::vector<uint8_t>& out) {
    uint8_t lumaOf[256], blueOf[256], redOf[256];
    for (int i = 0; i < 256; ++i) {
        const double r = DacTo8Bit(frame.dac[i * 3]) / 255.0;
        const double g = DacTo8Bit(frame.dac[i * 3 + 1]) / 255.0;
        const double b = DacTo8Bit(frame.dac[i * 3 + 2]) / 255.0;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        lumaOf[i] = Clamp8(16 + 219 * y);
        blueOf[i] = Clamp8(128 + 224 * (b - y) / 1.8556);
        redOf[i] = Clamp8(128 + 224 * (r - y) / 1.5748);
    }
    constexpr size_t kPlane = size_t{HostFrame::kWidth} * HostFrame::kHeight;
    out.resize(3 * kPlane);
    uint8_t* luma = out.data();
    uint8_t* blue = luma + kPlane;
    uint8_t* red = blue + kPlane;
    const uint8_t* src = frame.pixels.data();
    for (size_t i = 0; i < kPlane; ++i) {
        luma[i] = lumaOf[src[i]];
        blue[i] = blueOf[src[i]];
        red[i] = redOf[src[i]];
    }
}
