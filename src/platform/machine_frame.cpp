// HostFrame: the card's visible memory copied at a yield, in the one size every host shows.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/host_port.h"

// Rewrites the whole picture and palette on each call, so nothing of an earlier frame survives and
// two copies can be compared byte for byte. A view larger than kWidth x kHeight is cropped to its
// top left corner.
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
        // Pads with index 0: a copied row from column w on, a row below the view from column 0.
        // SameAs expects exactly these zeros.
        std::fill(row + (y < h ? w : 0), row + kWidth, uint8_t{0});
    }
    if (view.dac) {
        std::memcpy(dac, view.dac, sizeof dac);
    } else {
        std::memset(dac, 0, sizeof dac);
    }
}

// Answers whether CopyFrom(view) would leave this frame unchanged, without making the copy.
// Cropping, padding and the missing palette must therefore be treated here just as they are there.
bool HostFrame::SameAs(const VideoCardView& view) const {
    const bool viewGraphics = view.graphics && view.pixels;
    if (viewGraphics != graphics) {
        return false;
    }
    if (!graphics) {
        return true;  // text mode is always the same black frame
    }
    const uint32_t w = std::min(view.width, kWidth);
    const uint32_t h = std::min(view.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = pixels.data() + size_t{y} * kWidth;
        const uint32_t from = y < h ? w : 0;
        if (y < h && std::memcmp(row, view.pixels + size_t{y} * view.pitch, w) != 0) {
            return false;
        }
        for (uint32_t x = from; x < kWidth; ++x) {
            if (row[x] != 0) {
                return false;
            }
        }
    }
    static const uint8_t kBlack[768] = {};
    return std::memcmp(dac, view.dac ? view.dac : kBlack, sizeof dac) == 0;
}

bool HostFrame::operator==(const HostFrame& other) const {
    return graphics == other.graphics && pixels == other.pixels &&
           std::memcmp(dac, other.dac, sizeof dac) == 0;
}

void HostFrameToRgb(const HostFrame& frame, std::vector<uint8_t>& rgb) {
    // Each entry r | g << 8 | b << 16; four pixels become three little-endian words.
    static_assert(std::endian::native == std::endian::little);
    // The top byte of each entry stays 0; the packing below ORs neighbours into it.
    uint32_t lut[256];
    for (size_t i = 0; i < 256; ++i) {
        lut[i] = uint32_t{DacTo8Bit(frame.dac[i * 3])} |
                 uint32_t{DacTo8Bit(frame.dac[i * 3 + 1])} << 8 |
                 uint32_t{DacTo8Bit(frame.dac[i * 3 + 2])} << 16;
    }
    const size_t count = frame.pixels.size();
    rgb.resize(count * 3);
    const uint8_t* in = frame.pixels.data();
    uint8_t* out = rgb.data();
    size_t i = 0;
    for (; i + 4 <= count; i += 4, out += 12) {
        const uint32_t a = lut[in[i]], b = lut[in[i + 1]], c = lut[in[i + 2]], d = lut[in[i + 3]];
        // With a = 0x030201, b = 0x060504, c = 0x090807 and d = 0x0C0B0A the words are 0x04030201,
        // 0x08070605 and 0x0C0B0A09, which lie in memory as bytes 01 to 0C in order. The shift b
        // << 24 keeps only b's red; its green and blue open the next word.
        const uint32_t words[3] = {a | b << 24, b >> 8 | c << 16, c >> 16 | d << 8};
        std::memcpy(out, words, sizeof words);
    }
    // The one to three pixels left when the count is not a multiple of four.
    for (; i < count; ++i, out += 3) {
        const uint32_t v = lut[in[i]];
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
    }
}
