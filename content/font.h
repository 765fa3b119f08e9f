// Druml's own bitmap font: 5 x 7 capitals, digits and a little punctuation.
#pragma once
#include <cstdint>

namespace content {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows of five bits (bit 4 is the left column); a blank glyph for characters it lacks.
// Lower-case letters are drawn as capitals.
const uint8_t* Glyph(char c);

}  // namespace content
