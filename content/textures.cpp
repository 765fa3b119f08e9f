/*
 * Paints 256 x 256 pictures of palette indices one pixel at a time, each function filling a fresh
 * Canvas and returning it. Most of them work out a brightness from the pixel's position, with
 * TileNoise for grain, and pass it with a ramp number to Shade, which clamps it to one of that
 * ramp's 32 shades. TexQuadrants and TexFlare write indices directly, so the flare belongs with
 * FlarePalette rather than a scene palette. No state is kept between calls: the same arguments and
 * seed repeat the same picture.
 */
#include "content/textures.h"

#include <algorithm>
#include <cmath>

#include "content/detmath.h"
#include "content/scene_builder.h"

namespace content {
namespace {

constexpr int N = kTextureSize;

// The weights add up to 1, so the sum stays within TileNoise's own range. Each octave has its own
// seed, so callers that want unrelated noise should pick seeds at least three apart.
double Fbm(int x, int y, uint32_t seed) {
    // Three octaves of tiling noise; 256 pixels a period at every octave.
    return 0.55 * TileNoise(x, y, 32, 8, seed) + 0.3 * TileNoise(x, y, 16, 16, seed + 1) +
           0.15 * TileNoise(x, y, 8, 32, seed + 2);
}

}  // namespace

Palette ScenePalette(const Rgb (&ramps)[8][3]) {
    Palette p;
    for (int r = 0; r < 8; ++r) {
        p.Ramp3(r * kRampSize, kRampSize, ramps[r][0], ramps[r][1], ramps[r][2]);
    }
    return p;
}

Canvas TexChrome(int sky, int ground) {
    // Indexed by camera-space normal: column from x, row from y (rows grow with y, so the
    // upper half of the world lands in the lower half of the picture).
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // Pixel centres map to -0.996..0.996, symmetric about the middle, so no pixel falls
            // exactly on zero.
            double nx = (x - 127.5) / 128.0, ny = (y - 127.5) / 128.0;
            double r2 = nx * nx + ny * ny;
            uint8_t v;
            if (ny >= 0) {
                v = Shade(sky, 0.25 + 0.75 * ny + 0.1 * nx);
            } else {
                v = Shade(ground, 0.55 + 0.45 * ny - 0.05 * nx);
            }
            // Covers the eight rows 124 to 131.
            if (std::fabs(ny) < 0.03) {
                v = Shade(sky, 1.0);  // horizon line
            }
            double hx = nx + 0.45, hy = ny - 0.5;
            if (hx * hx + hy * hy < 0.02) {
                v = Shade(sky, 1.0);  // a window's highlight
            }
            // Tested last so that it overrides the horizon line and highlight outside the unit
            // circle, which no unit normal reaches.
            if (r2 > 1.0) {
                v = Shade(ground, 0.1);
            }
            c.Set(x, y, v);
        }
    }
    return c;
}

Canvas TexStripes(int a, int b, int stripes, uint32_t seed) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double n = Fbm(x, y, seed);
            // Across a row the phase advances by exactly `stripes` turns, but down a column by
            // half as many, so the stripes meet at the top and bottom edges only when `stripes` is
            // even. The noise shifts the phase by up to 40 pixels per unit, which makes the edges
            // wavy.
            double w = DetSin((x + y * 0.5 + n * 40) * kPi * 2 * stripes / N);
            c.Set(x, y, w > 0 ? Shade(a, 0.4 + 0.5 * w) : Shade(b, 0.5 - 0.4 * w * n));
        }
    }
    return c;
}

Palette FlarePalette() {
    Palette p;
    p.Ramp3(0, 256, {0, 0, 0}, {63, 40, 10}, {63, 63, 63});
    return p;
}

Canvas TexFlare() {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double dx = (x - 127.5) / 128.0, dy = (y - 127.5) / 128.0;
            double r = DetSqrt(dx * dx + dy * dy);
            double glow = std::max(0.0, 1.0 - r);
            // Each ray is a cross arm about 12 pixels wide; multiplying by glow below fades it to
            // nothing at the unit circle.
            double rays =
                std::max(0.0, 1.0 - std::fabs(dx) * 20) + std::max(0.0, 1.0 - std::fabs(dy) * 20);
            double v = std::min(1.0, glow * glow * glow + rays * glow * 0.5);
            c.Set(x, y, static_cast<uint8_t>(std::min(255.0, v * 255.0)));
        }
    }
    return c;
}

Canvas TexLitBands(int ramp, double (*tone)(int, int), bool groundShadow) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        double ground = groundShadow ? 1.0 - 0.5 * Smoothstep(190, 255, y) : 1.0;
        for (int x = 0; x < N; ++x) {
            // The band's picture squeezed into its middle columns, its edges repeated.
            int inner =
                static_cast<int>(std::floor((x % 64 - kBandPad) * 64 / (64 - 2 * kBandPad)));
            // Columns in the padding land below 0 or above 63; clamping repeats the edge column
            // and keeps `tone` within its 0..63 range.
            inner = std::clamp(inner, 0, 63);
            // With tone in 0..1, t stays within 0.06..0.98, shades 1 to 31, so ramp 0 never yields
            // index 0, the clear colour. The darkest band at full tone gives 0.06 + 0.92 * 0.42 =
            // 0.446, shade 14.
            double t = 0.06 + 0.92 * kBandLight[x / 64] * tone(inner, y) * ground;
            c.Set(x, y, Shade(ramp, t));
        }
    }
    return c;
}

Canvas TexQuadrants(uint8_t (*texel)(int, int, int)) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // Quadrants count left to right, then down: pixel (200, 50) asks for quadrant 1 at
            // (72, 50).
            c.Set(x, y, texel((y / 128) * 2 + x / 128, x % 128, y % 128));
        }
    }
    return c;
}

Canvas TexSky(int sky, int cloud, double cover, uint32_t seed) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        // Row 0 is the zenith; the horizon lies about 86 % of the way down, below it haze.
        double height = std::min(1.0, y / 220.0);
        for (int x = 0; x < N; ++x) {
            double sk = 0.1 + 0.88 * height * height;
            uint8_t v = Shade(sky, sk);
            // Clouds: low-frequency noise, stretched along the horizon and thinning towards
            // the zenith and the horizon haze; lit from above, shaded below.
            double n =
                0.6 * TileNoise(x, y * 2, 64, 4, seed) + 0.4 * TileNoise(x, y * 2, 32, 8, seed + 3);
            double band = Smoothstep(40, 110, y) * (1.0 - Smoothstep(170, 215, y));
            // Cloud appears where the noise exceeds 1 - cover, so a larger cover means more cloud;
            // band is zero up to row 40 and from row 215, which keeps those rows clear for covers
            // below 1.
            double d = n * band - (1.0 - cover);
            if (d > 0 && cloud == sky) {
                // Clouds in the sky's own ramp: a lighter tone, so their rims fade softly.
                v = Shade(sky, sk + 0.35 * Smoothstep(0, 0.12, d));
            } else if (d > 0) {
                double below = TileNoise(x, y * 2 + 10, 64, 4, seed) * 0.6 +
                               TileNoise(x, y * 2 + 10, 32, 8, seed + 3) * 0.4;
                double lit = 0.55 + 0.45 * Smoothstep(0, 0.12, n - below + 0.04);
                v = Shade(cloud, std::min(0.97, 0.35 + 0.5 * lit + 1.5 * d * 0.3));
            }
            c.Set(x, y, v);
        }
    }
    return c;
}

Canvas TexMatcap(int ramp, double ambient, double highlight, uint32_t seed) {
    Canvas c(N, N);
    const double lx = -0.45, ly = -0.6, lz = 0.65;  // towards the light, in the map's frame
    const double ll = DetSqrt(lx * lx + ly * ly + lz * lz);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double nx = (x - 127.5) / 128.0, ny = (y - 127.5) / 128.0;
            double r2 = nx * nx + ny * ny;
            // Corner pixels are pulled back onto the rim, so they repeat its shading and the
            // square root below never sees a negative number.
            if (r2 > 1.0) {
                double r = DetSqrt(r2);
                nx /= r;
                ny /= r;
                r2 = 1.0;
            }
            double nz = DetSqrt(1.0 - r2);
            double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ll);
            // Rescales diffuse 0.86..1 to 0..1; squaring it later tightens the spot, so diffuse
            // 0.93 adds only a quarter of `highlight`.
            double specular = std::max(0.0, diffuse - 0.86) / 0.14;
            double grain = 0.04 * (TileNoise(x, y, 32, 8, seed) - 0.5);
            double t = ambient + (1.0 - ambient) * 0.85 * diffuse +
                       highlight * specular * specular + grain;
            c.Set(x, y, Shade(ramp, std::min(0.99, t)));
        }
    }
    return c;
}

Canvas TexCloud(int ramp, double ambient, double rimTone, uint32_t seed) {
    Canvas c = TexMatcap(ramp, ambient, 0.1, seed);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double nx = (x - 127.5) / 128.0, ny = (y - 127.5) / 128.0;
            double rim = Smoothstep(0.7, 0.98, DetSqrt(nx * nx + ny * ny));
            // Recovers the tone from the index TexMatcap stored: in ramp 2, index 84 is shade 20,
            // giving 20.5 / 32 = 0.641. The half step keeps Shade from truncating to the shade
            // below, so pixels with no rim come back unchanged.
            double t = (c.px[static_cast<size_t>(y * N + x)] % kRampSize + 0.5) / kRampSize;
            c.Set(x, y, Shade(ramp, t + (rimTone - t) * rim));
        }
    }
    return c;
}

Canvas TexWing(int ramp, int edge) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // Long flight feathers, 32 rows each, lighter along their shafts.
            int fy = y % 32;
            // The shaft at row 16 of a feather reaches 0.52 against 0.42 at its border; the 48
            // trailing columns are 0.12 darker.
            double feather = 0.42 + 0.1 * (1.0 - std::fabs(fy - 16) / 16.0) - 0.12 * (x < 48);
            double lit = 0.12 * TileNoise(x, y, 64, 4, 530);
            uint8_t v = Shade(ramp, feather + lit);
            if (x > 200) {
                v = Shade(edge, 0.55 + 0.35 * Smoothstep(200, 250, x));  // the light leading edge
            }
            c.Set(x, y, v);
        }
    }
    return c;
}

Canvas TexTunnel(int a, int b) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // The two lower sections squeeze a 128-row panel into 64 rows by taking every second
            // row: y = 160 gives py = 64, the panel's middle.
            int px = x % 32, py = y < 128 ? y : (y % 64) * 2;
            double edge = std::min(std::min(px, 31 - px), std::min(py, 127 - py));
            double groove = Smoothstep(0, 7, edge);
            double noise = TileNoise(x, y, 64, 4, 310) - 0.5;
            double t;
            if (y < 128) {
                double lamp = 1.0 - Smoothstep(6, 26, std::fabs(py - 64.0));
                t = 0.24 + 0.16 * groove + 0.22 * lamp * groove + 0.05 * noise;
            } else if (y < 192) {
                t = 0.2 + 0.1 * groove + 0.03 * noise;  // dimmed: farther off, the lamps out
            } else {
                t = 0.12 + 0.05 * groove + 0.02 * noise;  // unlit: dark, and joints barely show
            }
            // Rounding down to sixteenths leaves flat steps two shades apart: t = 0.37 becomes
            // 0.3225, shade 10.
            c.Set(x, y, Shade(x < 128 ? a : b, std::floor(t * 16) / 16 + 0.01));
        }
    }
    return c;
}

Canvas TexBand(int ramp) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        // The cosine peaks at row 64 and bottoms out at row 192, so the tone runs between 0.7 and
        // 0.3 and joins up where the rows wrap.
        double light = 0.5 + 0.5 * DetCos(2 * kPi * (y - 64) / N);  // brightest a quarter round
        for (int x = 0; x < N; ++x) {
            c.Set(x, y, Shade(ramp, 0.3 + 0.4 * light));
        }
    }
    return c;
}

Canvas TexGlow(int ramp) {
    Canvas c(N, N);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double dx = (x - 127.5) / 128.0, dy = (y - 127.5) / 128.0;
            double r = DetSqrt(dx * dx + dy * dy);
            // The sine adds three faint rings between centre and unit circle, and is zero at both.
            double t =
                0.35 + 0.64 * (1.0 - Smoothstep(0.0, 1.0, r)) + 0.05 * DetSin(r * 2 * kPi * 3);
            c.Set(x, y, Shade(ramp, std::min(0.99, t)));
        }
    }
    return c;
}

}  // namespace content
