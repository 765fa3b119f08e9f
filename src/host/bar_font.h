// The window's own small bitmap font, for the show bar: 5 x 7 glyphs of capitals, digits and
// the punctuation of part names and times. Lower case is drawn as capitals.
#pragma once
#include <cstdint>

inline constexpr int kBarGlyphWidth = 5;
inline constexpr int kBarGlyphHeight = 7;
inline constexpr int kBarGlyphAdvance = kBarGlyphWidth + 1;

// Seven rows, top first; bit 4 of a row is its leftmost pixel. A character without a glyph is
// an empty box; a blank is all zero.
const uint8_t* BarGlyph(char c);
