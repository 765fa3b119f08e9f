// Druml's own bitmap font: 5 x 7 capitals, digits and a little punctuation.
#pragma once
#include <cstdint>
#include <string>

namespace content {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows of five bits (bit 4 is the left column); a blank glyph for characters it lacks.
// Lower-case letters are drawn as capitals.
const uint8_t* Glyph(char c);

// Calls plot(dx, dy) for every pixel of `s` in the font scaled `scale` times, dx and dy from the
// text's top left; glyphs one column apart. Painters call it once per layer (shadow, then face).
template <typename Plot>
void ForEachTextPixel(const std::string& s, int scale, Plot plot) {
    int cx = 0;
    for (char ch : s) {
        const uint8_t* g = Glyph(ch);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (!(g[row] & (0x10 >> col))) {
                    continue;
                }
                for (int sy = 0; sy < scale; ++sy) {
                    for (int sx = 0; sx < scale; ++sx) {
                        plot(cx + col * scale + sx, row * scale + sy);
                    }
                }
            }
        }
        cx += (kGlyphWidth + 1) * scale;
    }
}

}  // namespace content
