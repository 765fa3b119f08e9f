// The fixed-point formats of the span fillers, named once.
#pragma once
#include <cstdint>

// 16.16: edge positions (a byte offset into the frame with a 16-bit fraction), edge steps per
// row (row pitch included) and span widths. The fraction's carry moves the address, so one
// addition takes an edge to the next row.
using Fixed16_16 = int32_t;
constexpr int32_t kFixed16_16One = 0x10000;
// Edges start half a pixel right of their corner's column: truncating then rounds the exact
// edge to the nearest column, halves upward.
constexpr int32_t kFixed16_16Half = 0x8000;

// 8.8: a texture coordinate modulo 256 texels, the high byte selecting the column (or row), the
// low byte its fraction. Overflow wraps, which is what tiles the texture.
using Fixed8_8 = uint16_t;
// The centre of a texel.
constexpr Fixed8_8 kFixed8_8Half = 0x80;

// The byte of a 256 x 256 texture at (u, v): row v's integer part, column u's.
inline uint32_t TexelOffset(Fixed8_8 u, Fixed8_8 v) {
    return (v & 0xFF00u) | (u >> 8);
}
