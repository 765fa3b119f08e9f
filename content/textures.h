// Scene palettes and the 256 x 256 texture pictures drawn in them. Every texture of a scene
// uses that scene's palette, since the scene shows all of them in the colours of the last.
#pragma once
#include <cstdint>
#include <vector>

#include "content/canvas.h"

namespace content {

constexpr int kTextureSize = 256;
constexpr int kRampSize = 32;  // a scene palette is eight ramps of 32 shades

// Ramp r starts at index r * 32; index 0, where the darkest ramp starts, is the clear colour.
Palette ScenePalette(const Rgb (&ramps)[8][3]);

inline uint8_t Shade(int ramp, double t) {
    int i = static_cast<int>(t * kRampSize);
    i = i < 0 ? 0 : (i >= kRampSize ? kRampSize - 1 : i);
    return static_cast<uint8_t>(ramp * kRampSize + i);
}

Canvas TexChecker(int rampA, int rampB, int cells, uint32_t seed);
Canvas TexPanels(int ramp, int accentRamp, uint32_t seed);
Canvas TexChrome(int skyRamp, int groundRamp);
Canvas TexMarble(int ramp, int veinRamp, int seed);
Canvas TexBricks(int ramp, int mortarRamp, uint32_t seed);
Canvas TexStripes(int rampA, int rampB, int stripes, uint32_t seed);
Canvas TexFur(int ramp, int spotRamp, uint32_t seed);
Canvas TexFeathers(int ramp, int tipRamp, uint32_t seed);
Canvas TexWater(int ramp, int foamRamp, uint32_t seed);
Canvas TexCloud(int ramp, uint32_t seed);
Canvas TexGrass(int ramp, int flowerRamp, uint32_t seed);
Canvas TexFlare();
Palette FlarePalette();

}  // namespace content
