// HostFrame: the card's visible memory copied at a yield, in the one size every host shows.
#include <algorithm>
#include <cstring>

#include "platform/host_port.h"

void HostFrame::CopyFrom(const VideoCardView& view) {
    graphics = view.graphics && view.pixels;
    if (!graphics) {
        std::fill(pixels.begin(), pixels.end(), uint8_t{0});
        std::memset(dac, 0, sizeof dac);
        return;
    }
    const uint32_t w = std::min(view.width, kWidth);
    const uint32_t h = std::min(view.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = pixels.data() + size_t{y} * kWidth;
        if (y < h) {
            std::memcpy(row, view.pixels + size_t{y} * view.pitch, w);
        }
        std::fill(row + (y < h ? w : 0), row + kWidth, uint8_t{0});
    }
    if (view.dac) {
        std::memcpy(dac, view.dac, sizeof dac);
    } else {
        std::memset(dac, 0, sizeof dac);
    }
}

bool HostFrame::operator==(const HostFrame& other) const {
    return graphics == other.graphics && pixels == other.pixels &&
           std::memcmp(dac, other.dac, sizeof dac) == 0;
}

void HostFrameToRgb(const HostFrame& frame, std::vector<uint8_t>& rgb) {
    uint8_t lut[768];
    for (size_t i = 0; i < 768; ++i) {
        lut[i] = DacTo8Bit(frame.dac[i]);
    }
    rgb.resize(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint8_t* c = lut + frame.pixels[i] * 3;
        rgb[i * 3] = c[0];
        rgb[i * 3 + 1] = c[1];
        rgb[i * 3 + 2] = c[2];
    }
}
