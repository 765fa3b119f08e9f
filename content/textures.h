// Scene palettes and the 256 x 256 texture pictures drawn in them. Every texture of a scene
// uses that scene's palette, since the scene shows all of them in the colours of the last.
#pragma once
#include <cstdint>
#include <vector>

#include "content/canvas.h"
#include "content/detmath.h"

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

Canvas TexChrome(int skyRamp, int groundRamp);
Canvas TexStripes(int rampA, int rampB, int stripes, uint32_t seed);
// Tunnel lining, columns 0-127 in one ramp, 128-255 in the other; rows 0-127 lit (four
// soft-edged panels across, a broad lamp band along each), rows 128-191 the same panels dimmed
// and rows 192-255 unlit, dark and nearly flat. No thin lines to flicker in the distance.
Canvas TexTunnel(int rampA, int rampB);
// A plain band round a tube (a collar): rows go round it, lit along the top, no pattern.
Canvas TexBand(int ramp);
// A round glow, brightest in the middle.
Canvas TexGlow(int ramp);
// Wing feathers: columns across the wing (trailing edge first), rows from shoulder to tip.
Canvas TexWing(int ramp, int edgeRamp);
Canvas TexFlare();

// ---- baked light ----------------------------------------------------------------------------
// Light levels of the four bands of a banded texture, brightest first.
constexpr double kBandLight[4] = {1.0, 0.8, 0.6, 0.42};
// Four 64 x 256 bands of one pattern, each at its light level; `tone` (x 0..63, y 0..255) gives
// the pattern's brightness 0..1 with y down the face; the last rows darken where the face meets
// the ground when `groundShadow` is set.
Canvas TexLitBands(int ramp, double (*tone)(int x, int y), bool groundShadow);
// Four 128 x 128 quadrants; `texel` gives the palette index of quadrant q at (x, y).
Canvas TexQuadrants(uint8_t (*texel)(int q, int x, int y));
// A sky for AddSkyDome: the sky ramp from zenith (its dark end) to the horizon (its light end),
// soft lit clouds from the cloud ramp (or, when it is the sky's own, lighter tones of the sky
// with soft rims), the horizon hazy.
Canvas TexSky(int skyRamp, int cloudRamp, double cloudCover, uint32_t seed);
// A lit sphere for environment-mapped meshes: light from the upper left and in front, a soft
// highlight; `ambient` is the tone of the side turned away.
Canvas TexMatcap(int ramp, double ambient, double highlight, uint32_t seed);
// A lit sphere whose rim fades to `rimTone`, the tone of the sky behind it: soft edges.
Canvas TexCloud(int ramp, double ambient, double rimTone, uint32_t seed);
Palette FlarePalette();

}  // namespace content
