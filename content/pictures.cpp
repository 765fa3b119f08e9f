// The still pictures, 320 x 200, each with its own palette. Text is set in the demo's font.
#include "content/pictures.h"

#include <algorithm>
#include <cmath>

#include "content/canvas.h"
#include "content/detmath.h"
#include "content/font.h"
#include "content/logo.h"
#include "content/paint.h"
#include "content/scenes.h"

namespace content {
namespace {

constexpr int kW = 320;
constexpr int kH = 200;
constexpr const char* kGroup = "LANTERN WEASEL";
constexpr const char* kTitle = "DRUML";

uint8_t RampIndex(int first, int count, double t) {
    int i = static_cast<int>(t * count);
    return static_cast<uint8_t>(first + std::clamp(i, 0, count - 1));
}

// ---- painting helpers -------------------------------------------------------------------

// Text in the demo's font, painted: colour from `top` to `bottom` down the glyphs, a soft
// shadow down and to the right.
void PaintText(Image& im, int x, int y, const std::string& s, int scale, Colour top, Colour bottom,
               Colour shadow) {
    const int off = std::max(1, scale / 2);
    ForEachTextPixel(s, scale,
                     [&](int dx, int dy) { im.Over(x + dx + off, y + dy + off, shadow, 0.8); });
    ForEachTextPixel(s, scale, [&](int dx, int dy) {
        double t = static_cast<double>(dy) / (kGlyphHeight * scale - 1);
        im.Over(x + dx, y + dy, Mix(top, bottom, t), 1);
    });
}

void PaintCentredText(Image& im, int y, const std::string& s, int scale, Colour top, Colour bottom,
                      Colour shadow) {
    PaintText(im, (im.w - TextWidth(s, scale)) / 2, y, s, scale, top, bottom, shadow);
}

// A glow: colour added round a point, falling off over `radius`.
void PaintGlow(Image& im, double cx, double cy, double radius, Colour c, double strength) {
    for (int y = 0; y < im.h; ++y) {
        for (int x = 0; x < im.w; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double f = 1.0 - DetSqrt(dx * dx + dy * dy) / radius;
            if (f > 0) {
                im.Over(x, y, c, strength * f * f * f);
            }
        }
    }
}

// A ridge of hills: everything below height(x) takes the colour, with an anti-aliased rim.
template <typename Height>
void PaintRidge(Image& im, Height height, Colour top, Colour bottom, double depth) {
    for (int x = 0; x < im.w; ++x) {
        double h = height(x + 0.5);
        for (int y = std::max(0, static_cast<int>(h) - 1); y < im.h; ++y) {
            double t = std::clamp((y - h) / depth, 0.0, 1.0);
            im.Over(x, y, Mix(top, bottom, t), Coverage(h - (y + 0.5)));
        }
    }
}

// A picture whose colour at any point `colourAt` gives, each pixel the average of 4 x 4
// samples: hard pattern edges come out as blends, which the palette then approximates.
template <typename ColourAt>
Image SuperSample(ColourAt colourAt) {
    Image im(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            Colour sum;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    Colour c = colourAt(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
                    sum = {sum.r + c.r / 16, sum.g + c.g / 16, sum.b + c.b / 16};
                }
            }
            im.At(x, y) = sum;
        }
    }
    return im;
}

// ---- the loading picture and the logo --------------------------------------------------------

constexpr Colour kInk{2, 1, 6};

// Entries 0-127: the night, 128-255 are the logo's (log.gif draws over this picture with the
// same first half, so the lines still to come keep making sense while it draws).
Palette LoadingPalette() {
    Palette p;
    p.Ramp3(0, 48, {1, 1, 5}, {12, 8, 28}, {40, 22, 44});       // night sky to the horizon glow
    p.Ramp(48, 24, {2, 2, 7}, {22, 18, 38});                    // hills, near to far
    p.Ramp3(72, 24, {18, 18, 26}, {46, 46, 50}, {63, 62, 56});  // moon
    p.Ramp(96, 16, {20, 20, 26}, {63, 63, 63});                 // text
    p.Ramp3(112, 16, {16, 6, 2}, {60, 36, 8}, {63, 62, 44});    // lantern light
    return p;
}

Colour SkyAt(double y) {
    double t = std::clamp(y / 132.0, 0.0, 1.0);
    return t < 0.6 ? Mix({1, 1, 6}, {12, 8, 28}, t / 0.6)
                   : Mix({12, 8, 28}, {38, 20, 42}, (t - 0.6) / 0.4);
}

double FarRidge(double x) {
    return 112 + 10 * DetSin(x * 0.031 + 1.2) + 6 * DetSin(x * 0.083 + 0.4) + 3 * DetSin(x * 0.21) -
           14 * std::max(0.0, 1.0 - std::fabs(x - 110) / 60.0);
}

double NearRidge(double x) {
    return 124 + 5 * DetSin(x * 0.05 + 2.0) + 3 * DetSin(x * 0.13 + 1.0);
}

// The night over the lake: stars, a moon behind thin cloud, hills in layers fading with
// distance, the water mirroring moon and lantern, a lantern on the near shore.
Image LoadingArt() {
    Image im(kW, kH);
    const double waterline = 132;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            im.At(x, y) = SkyAt(y);
        }
    }
    DetRandom rnd(0x5EED);
    for (int i = 0; i < 260; ++i) {
        int x = static_cast<int>(rnd.Below(kW)), y = static_cast<int>(rnd.Below(120));
        double b = 0.25 + 0.75 * (rnd.Below(1000) / 1000.0) * (1.0 - y / 140.0);
        im.Over(x, y, {58, 58, 63}, b);
        if (b > 0.8) {
            for (int k = -2; k <= 2; ++k) {
                im.Over(x + k, y, {50, 50, 63}, 0.3);
                im.Over(x, y + k, {50, 50, 63}, 0.3);
            }
        }
    }
    // The moon: a lit sphere with seas, its glow on the sky.
    const double mx = 236, my = 46, mr = 24;
    PaintGlow(im, mx, my, 90, {30, 26, 44}, 0.5);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double dx = (x + 0.5 - mx) / mr, dy = (y + 0.5 - my) / mr;
            double r2 = dx * dx + dy * dy;
            double a = Coverage((DetSqrt(r2) - 1.0) * mr);
            if (a <= 0) {
                continue;
            }
            double nz = DetSqrt(std::max(0.0, 1.0 - r2));
            double lit = std::max(0.0, -0.5 * dx - 0.35 * dy + 0.8 * nz);
            double seas = TileNoise(static_cast<int>(x * 2), static_cast<int>(y * 2), 12, 64, 77);
            Colour c = Mix({18, 18, 26}, {63, 62, 56}, std::min(1.0, 0.25 + 0.8 * lit));
            c = Scale(c, seas > 0.62 ? 0.82 : 1.0);
            im.Over(x, y, c, a);
        }
    }
    // A veil of cloud across the moon.
    for (int y = 30; y < 70; ++y) {
        for (int x = 150; x < kW; ++x) {
            double band = 1.0 - std::fabs(y - 52 - 6 * DetSin(x * 0.04)) / 7.0;
            if (band > 0) {
                im.Over(x, y, {26, 20, 40}, 0.55 * band * TileNoise(x, y * 3, 16, 32, 12));
            }
        }
    }
    PaintRidge(im, FarRidge, {22, 16, 36}, {14, 10, 28}, 30);
    PaintRidge(im, NearRidge, {9, 7, 20}, {6, 4, 14}, 12);
    // Water: the sky mirrored and darkened, rippled; the moon's path of light on it.
    for (int y = static_cast<int>(waterline); y < kH; ++y) {
        double depth = (y - waterline) / (kH - waterline);
        for (int x = 0; x < kW; ++x) {
            double ripple = DetSin(y * 1.7 + DetSin(x * 0.05 + y * 0.3) * 2.0);
            double mirrorY = 2 * waterline - y + 4 * ripple;
            Colour c = Scale(SkyAt(mirrorY), 0.55 - 0.2 * depth);
            double path = std::fabs(x + 0.5 - mx - 10 * depth * DetSin(y * 0.9)) / (8 + 30 * depth);
            if (path < 1 && ripple > 0.2) {
                c = Mix(c, {50, 48, 50}, (1 - path) * (0.9 - 0.5 * depth));
            }
            im.At(x, y) = c;
        }
    }
    // The near shore with reeds, and the lantern on its post.
    PaintRidge(
        im, [](double x) { return 176 + 6 * DetSin(x * 0.02 + 0.5) + 2 * DetSin(x * 0.3); },
        {4, 3, 9}, {2, 1, 5}, 20);
    for (int i = 0; i < 40; ++i) {
        double x = 8 + i * 7.7 + 3 * DetSin(i * 1.3);
        double top = 160 + 8 * DetSin(i * 2.1);
        for (int y = static_cast<int>(top); y < 182; ++y) {
            double lean = (182 - y) * 0.08 * DetSin(i * 0.7);
            im.Over(static_cast<int>(x + lean), y, kInk, 0.9);
        }
    }
    const double lx = 64, ly = 150;
    PaintGlow(im, lx, ly, 64, {56, 30, 12}, 0.45);
    PaintGlow(im, lx, 2 * waterline - ly + 24, 40, {60, 34, 8}, 0.35);  // in the water
    for (int y = static_cast<int>(ly) + 6; y < 184; ++y) {
        im.Over(static_cast<int>(lx), y, kInk, 1);
        im.Over(static_cast<int>(lx) - 1, y, kInk, 0.6);
    }
    for (int y = -7; y <= 6; ++y) {
        for (int x = -5; x <= 5; ++x) {
            double glow = 1.0 - (std::abs(x) + std::abs(y + 1)) / 12.0;
            Colour c =
                std::abs(x) == 5 || y == -7 || y == 6 ? kInk : Mix({60, 34, 8}, {63, 62, 44}, glow);
            im.Over(static_cast<int>(lx) + x, static_cast<int>(ly) + y, c, 1);
        }
    }
    return im;
}

void LoadingText(Image& im) {
    PaintCentredText(im, 150, kGroup, 2, {63, 63, 63}, {34, 34, 40}, kInk);
    PaintCentredText(im, 170, "PRESENTS", 1, {50, 50, 56}, {40, 40, 46}, kInk);
}

Canvas LoadingPicture() {
    Image im = LoadingArt();
    LoadingText(im);
    PaintCentredText(im, 188, "LOADING DATA...", 1, {44, 44, 50}, {36, 36, 42}, kInk);
    return Quantise(im, LoadingPalette(), 0, 128);
}

Palette LogoPalette() {
    Palette p = LoadingPalette();
    p.Ramp3(128, 72, {8, 3, 0}, {54, 34, 6}, {63, 62, 50});     // gold, shadowed to lit
    p.Ramp(200, 24, {2, 1, 6}, {20, 12, 30});                   // outline and shadow
    p.Ramp3(224, 32, {14, 6, 26}, {40, 18, 46}, {63, 44, 60});  // the glow behind
    return p;
}

Colour GoldFace(double t, double) {
    // Bright at the top, a dark band below the middle where it mirrors the ground, warm again
    // at the bottom.
    if (t < 0.5) {
        return Mix({63, 60, 40}, {60, 40, 8}, t / 0.5);
    }
    if (t < 0.62) {
        return Mix({40, 20, 2}, {28, 12, 0}, (t - 0.5) / 0.12);
    }
    return Mix({36, 18, 2}, {62, 44, 12}, (t - 0.62) / 0.38);
}

// The logo: the loading picture with the title cast in gold over it.
Canvas LogoPicture() {
    Image im = LoadingArt();
    const double height = 62;
    LogoLayout at{(kW - LogoWidth(height)) / 2, 34, height};
    PaintGlow(im, kW / 2.0, 66, 150, {36, 14, 40}, 0.45);
    PaintLogo(im, at, {GoldFace, {3, 1, 8}, {1, 0, 4}, {63, 63, 58}});
    // Glints on the upper-left corners of the plate.
    const double glints[3][2] = {
        {at.x0 + 18, at.y0 + 4}, {at.x0 + 142, at.y0 + 3}, {at.x0 + 246, at.y0 + 6}};
    for (const auto& g : glints) {
        for (int k = -6; k <= 6; ++k) {
            double f = 1.0 - std::abs(k) / 7.0;
            im.Over(static_cast<int>(g[0]) + k, static_cast<int>(g[1]), {63, 63, 60}, f);
            im.Over(static_cast<int>(g[0]), static_cast<int>(g[1]) + k, {63, 63, 60}, f);
        }
    }
    PaintCentredText(im, 108, "A DEMO IN 256 COLOURS", 1, {63, 50, 60}, {50, 30, 50}, kInk);
    LoadingText(im);
    PaintCentredText(im, 188, "GET READY", 1, {63, 56, 30}, {60, 40, 10}, kInk);
    return Quantise(im, LogoPalette());
}

// ---- the title ---------------------------------------------------------------------------

Palette TitlePalette() {
    Palette p;
    p.Ramp3(0, 80, {3, 0, 12}, {40, 8, 30}, {63, 40, 10});       // sky
    p.Ramp3(80, 48, {63, 50, 10}, {63, 30, 6}, {40, 6, 6});      // sun
    p.Ramp(128, 32, {2, 0, 8}, {30, 6, 40});                     // plain dark
    p.Ramp(160, 32, {6, 0, 14}, {60, 20, 50});                   // plain light
    p.Ramp3(192, 48, {12, 16, 30}, {50, 56, 63}, {63, 63, 63});  // chrome sky half
    p.Ramp3(240, 16, {0, 0, 2}, {20, 8, 4}, {44, 24, 12});       // chrome ground half, ink
    return p;
}

Colour TitleSky(double y) {
    double t = std::clamp(y / 130.0, 0.0, 1.0);
    return t < 0.5 ? Mix({3, 0, 12}, {40, 8, 30}, t / 0.5)
                   : Mix({40, 8, 30}, {63, 40, 10}, (t - 0.5) / 0.5);
}

Colour ChromeFace(double t, double) {
    if (t < 0.52) {
        return Mix({20, 26, 48}, {60, 62, 63}, t / 0.52);  // the sky, brightening to the horizon
    }
    if (t < 0.56) {
        return {63, 63, 63};
    }
    return Mix({16, 6, 4}, {48, 26, 12}, (t - 0.56) / 0.44);  // the ground, lit at the bottom
}

// The title: a sunset over a checkered plain, mountains on the horizon, the name in chrome.
Canvas TitlePicture(Palette& p) {
    p = TitlePalette();
    Image im(kW, kH);
    const double horizon = 130;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            im.At(x, y) = TitleSky(y);
        }
    }
    DetRandom rnd(0x717E);
    for (int i = 0; i < 90; ++i) {
        int x = static_cast<int>(rnd.Below(kW)), y = static_cast<int>(rnd.Below(60));
        im.Over(x, y, {60, 56, 63}, 0.3 + 0.6 * (1.0 - y / 60.0) * (rnd.Below(100) / 100.0));
    }
    // The sun, cut by bands that widen towards the horizon, every edge anti-aliased.
    PaintGlow(im, 160, horizon, 150, {63, 30, 12}, 0.5);
    for (int y = 60; y < static_cast<int>(horizon); ++y) {
        for (int x = 90; x < 230; ++x) {
            double cover = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    double dx = px - 160, dy = py - horizon;
                    bool inside = dx * dx + dy * dy < 62.0 * 62.0;
                    double band = py - 92;
                    bool cut = band > 0 && (band - 9.0 * std::floor(band / 9.0)) < band / 7.0 + 0.5;
                    cover += inside && !cut ? 1.0 / 16 : 0;
                }
            }
            double r = DetSqrt((x - 160.0) * (x - 160.0) + (y - horizon) * (y - horizon));
            Colour sun = Mix({63, 62, 36}, {62, 22, 8},
                             std::clamp((y - 70) / 60.0 * 0.7 + r / 62.0 * 0.3, 0.0, 1.0));
            im.Over(x, y, sun, cover);
        }
    }
    // Mountains on the horizon, in front of the sun.
    PaintRidge(
        im,
        [](double x) {
            return 118 + 6 * DetSin(x * 0.045 + 1) + 4 * DetSin(x * 0.11) +
                   10 * std::max(0.0, 1.0 - std::fabs(x - 40) / 40) +
                   8 * std::max(0.0, 1.0 - std::fabs(x - 270) / 35);
        },
        {16, 2, 22}, {6, 0, 14}, 14);
    // The plain recedes to the horizon: squares sampled 4 x 4 per pixel, so their edges blend,
    // and fading into the glow far away.
    for (int y = static_cast<int>(horizon); y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double light = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double py = y + (sy + 0.5) / 4, px = x + (sx + 0.5) / 4;
                    double depth = 1.0 / (py - horizon + 3);
                    double u = (px - 160) * depth * 8, v = depth * 400 + 0.0;
                    bool odd = (static_cast<int64_t>(std::floor(u)) +
                                static_cast<int64_t>(std::floor(v))) %
                                   2 !=
                               0;
                    light += odd ? 1.0 / 16 : 0;
                }
            }
            // Rows whose squares are smaller than a pixel or two show their average, not a
            // beat between the squares and the pixels.
            double rows = y + 0.5 - horizon + 3;
            double squarePixels = std::min(rows * rows / 400.0, rows / 8.0);
            light = 0.5 + (light - 0.5) * Smoothstep(0.9, 3.0, squarePixels);
            double t = (y - horizon) / (kH - horizon);
            Colour dark = Mix({4, 0, 12}, {20, 4, 30}, t),
                   bright = Mix({30, 8, 34}, {60, 20, 50}, t);
            Colour c = Mix(dark, bright, light);
            c = Mix(c, {50, 20, 24}, 0.55 * (1.0 - Smoothstep(0, 0.35, t)));  // haze
            double dx = (x - 160.0) / 70.0;
            c = Mix(c, {63, 40, 14}, 0.45 * std::max(0.0, 1.0 - dx * dx) * (1.0 - t));  // sunlight
            im.At(x, y) = c;
        }
    }
    const double height = 60;
    LogoLayout at{(kW - LogoWidth(height)) / 2, 8, height};
    PaintLogo(im, at, {ChromeFace, {2, 0, 6}, {2, 0, 8}, {63, 63, 63}});
    PaintCentredText(im, 80, "BY " + std::string(kGroup), 1, {63, 63, 63}, {50, 50, 60}, {2, 0, 6});
    Canvas c = Quantise(im, p);
    return c;
}

// Credits backdrop, in scene 1's palette: a starry night with the credits above and below
// the middle, where the chrome ring turns.
Canvas CreditsPicture() {
    const Palette palette = CredScenePalette();
    Image im(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Night blue deepening to the edges, veils of violet nebula across it.
            double centre = 1.0 - std::fabs(y - 100) / 140.0;
            Colour c = Mix({1, 1, 6}, {10, 8, 24}, 0.25 + 0.5 * centre);
            double n = 0.6 * TileNoise(x, y, 64, 8, 91) + 0.4 * TileNoise(x, y, 32, 16, 92);
            double veil = Smoothstep(0.45, 0.85, n) * (0.6 + 0.4 * Plasma(x, y * 1.6, 640, 9));
            c = Mix(c, {30, 12, 44}, 0.55 * veil);
            im.At(x, y) = c;
        }
    }
    DetRandom rnd(0xC2ED);
    for (int i = 0; i < 220; ++i) {
        int x = static_cast<int>(rnd.Below(kW)), y = static_cast<int>(rnd.Below(kH));
        double b = 0.35 + 0.65 * (rnd.Below(1000) / 1000.0);
        im.Over(x, y, {54, 54, 63}, b);
        if (b > 0.93) {
            for (int k = -3; k <= 3; ++k) {
                double f = 0.5 * (1.0 - std::abs(k) / 4.0);
                im.Over(x + k, y, {44, 44, 60}, f);
                im.Over(x, y + k, {44, 44, 60}, f);
            }
        }
    }
    Canvas c = Quantise(im, palette);
    c.CentreRampText(6, "CREDITS", 3, 64, 32, 2);
    c.Text(12, 36, "CODE", 1, 140, 0);
    c.Text(12, 46, "PEBBLE", 2, 182, 2);
    c.Text(230, 36, "MUSIC", 1, 140, 0);
    c.Text(230, 46, "ROOK", 2, 182, 2);
    c.Text(12, 156, "GRAPHICS", 1, 140, 0);
    c.Text(12, 166, "TINSEL", 2, 182, 2);
    c.Text(214, 156, "3D SCENES", 1, 140, 0);
    c.Text(214, 166, "MOTHWING", 2, 182, 2);
    c.CentreText(190, std::string(kGroup) + " 1996", 1, 110, 2);
    return c;
}

// Interludes: each a pattern of its own with a line of text.
Canvas InterludeRings(Palette& p, const std::string& line1, const std::string& line2) {
    p.Ramp3(0, 128, {0, 4, 10}, {10, 40, 50}, {50, 63, 60});
    p.Ramp3(128, 96, {10, 0, 20}, {40, 10, 50}, {63, 50, 63});
    p.Ramp(224, 32, {10, 10, 12}, {63, 63, 63});
    Image im = SuperSample([&](double x, double y) {
        double a = DetSqrt((x - 100.0) * (x - 100.0) + (y - 80.0) * (y - 80.0));
        double b = DetSqrt((x - 230.0) * (x - 230.0) + (y - 130.0) * (y - 130.0));
        double w = (DetSin(a * 0.2) + DetSin(b * 0.17)) * 0.25 + 0.5;
        bool odd = (static_cast<int>(a / 12) + static_cast<int>(b / 12)) % 2 != 0;
        return ToColour(p.c[odd ? RampIndex(0, 128, w) : RampIndex(128, 96, w)]);
    });
    Canvas c = Quantise(im, p);
    c.FillRect(0, 150, kW, 190, 0);
    c.CentreRampText(154, line1, 2, 224, 32, 0);
    c.CentreText(176, line2, 1, 250, 0);
    return c;
}

Canvas InterludeStripes(Palette& p, const std::string& line1, const std::string& line2) {
    p.Ramp3(0, 128, {20, 0, 0}, {60, 30, 0}, {63, 63, 30});
    p.Ramp3(128, 96, {0, 0, 8}, {10, 10, 40}, {30, 40, 63});
    p.Ramp(224, 32, {4, 4, 4}, {63, 63, 63});
    Image im = SuperSample([&](double x, double y) {
        double v = Plasma(x * 1.2, y * 1.2, 300, 17);
        int band = static_cast<int>((x + y * 0.6 + v * 60) / 20);
        return ToColour(p.c[band % 2 ? RampIndex(0, 128, v) : RampIndex(128, 96, 1.0 - v)]);
    });
    Canvas c = Quantise(im, p);
    c.FillRect(0, 70, kW, 130, 128);
    c.CentreRampText(78, line1, 3, 224, 32, 129);
    c.CentreText(112, line2, 1, 250, 129);
    return c;
}

// grobb2 and killer: killer is drawn over grobb2 without clearing, with the same colours for
// the sky, so the ending grows out of the picture before it.
void EndingPalette(Palette& p) {
    p.Ramp3(0, 96, {0, 0, 4}, {24, 6, 30}, {63, 30, 20});
    p.Ramp(96, 32, {0, 0, 0}, {10, 4, 20});
    p.Ramp3(128, 64, {20, 10, 0}, {63, 50, 10}, {63, 63, 63});
    p.Ramp(192, 32, {10, 10, 14}, {63, 63, 63});
    p.Ramp(224, 32, {0, 8, 4}, {30, 63, 40});
}

Canvas EndingSky(bool sun) {
    Palette p;
    EndingPalette(p);
    Image im = SuperSample([&](double x, double y) {
        double v = y / kH * 0.8 + 0.2 * Plasma(x, y * 2, 320, 23);
        Colour c = ToColour(p.c[RampIndex(0, 96, v)]);
        double dx = x - 160.0, dy = y - 168.0;
        double r = DetSqrt(dx * dx + dy * dy);
        if (sun && r < 44) {
            c = ToColour(p.c[RampIndex(128, 64, 1.0 - r / 44.0 * 0.7 - (168 - y) / 200.0)]);
        }
        // Hills in silhouette.
        double h = 160 + 14 * DetSin(x * 0.021) + 8 * DetSin(x * 0.057 + 1);
        if (y >= h) {
            c = ToColour(p.c[RampIndex(96, 32, (y - h) / 60.0)]);
        }
        return c;
    });
    return Quantise(im, p);
}

// grobb2: the last light of dusk over the hills, a road winding up them to a town whose
// windows are lit on the far ridge, the first stars out. The sun has just gone down behind the
// ridge, where "THE END" sees it rise again.
Canvas AlmostPicture() {
    Palette p;
    EndingPalette(p);
    Image im(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Deep violet overhead to an ember glow on the horizon, thin veils of cloud.
            double t = std::clamp(y / 150.0, 0.0, 1.0);
            Colour c = t < 0.55 ? Mix({1, 0, 6}, {20, 5, 30}, t / 0.55)
                                : Mix({20, 5, 30}, {58, 26, 20}, (t - 0.55) / 0.45);
            double veil = Smoothstep(0.55, 0.85, Plasma(x, y * 3.0, 320, 41)) *
                          Smoothstep(50, 90, y) * (1.0 - Smoothstep(115, 140, y));
            im.At(x, y) = Mix(c, {44, 16, 34}, 0.5 * veil);
        }
    }
    PaintGlow(im, 205, 150, 170, {63, 36, 12}, 0.45);
    DetRandom rnd(0xA1E0);
    for (int i = 0; i < 120; ++i) {
        int x = static_cast<int>(rnd.Below(kW)), y = static_cast<int>(rnd.Below(95));
        double b = (0.25 + 0.75 * (rnd.Below(1000) / 1000.0)) * (1.0 - y / 110.0);
        im.Over(x, y, {56, 56, 63}, b);
    }
    // The far ridge with the town on it, then two nearer hills, darker as they come nearer.
    auto farRidge = [](double x) {
        return 138 + 7 * DetSin(x * 0.027 + 0.7) + 4 * DetSin(x * 0.09 + 2.1) -
               9 * std::max(0.0, 1.0 - std::fabs(x - 212) / 45.0);
    };
    PaintRidge(im, farRidge, {26, 8, 32}, {14, 3, 22}, 30);
    for (int i = 0; i < 26; ++i) {
        // Houses: small dark blocks along the ridge, a lit window in most.
        double hx = 178 + 70 * (rnd.Below(1000) / 1000.0);
        double base = farRidge(hx) + 1.5;
        int w = 3 + static_cast<int>(rnd.Below(4)), h = 3 + static_cast<int>(rnd.Below(4));
        for (int y = static_cast<int>(base) - h; y < static_cast<int>(base); ++y) {
            for (int x = static_cast<int>(hx); x < static_cast<int>(hx) + w; ++x) {
                im.Over(x, y, {10, 2, 16}, 1);
            }
        }
        if (rnd.Below(5) != 0) {
            int wx = static_cast<int>(hx) + 1 + static_cast<int>(rnd.Below(w - 1));
            int wy = static_cast<int>(base) - h + 1;
            im.Over(wx, wy, {63, 52, 20}, 1);
            PaintGlow(im, wx + 0.5, wy + 0.5, 6, {63, 40, 10}, 0.35);
        }
    }
    auto midHill = [](double x) {
        return 156 + 9 * DetSin(x * 0.019 + 2.4) + 5 * DetSin(x * 0.061 + 0.3);
    };
    PaintRidge(im, midHill, {12, 3, 20}, {6, 1, 12}, 30);
    auto nearHill = [](double x) {
        return 176 + 10 * DetSin(x * 0.016 + 4.0) + 3 * DetSin(x * 0.07);
    };
    PaintRidge(im, nearHill, {5, 1, 10}, {1, 0, 4}, 24);
    // The road: a pale ribbon from the bottom left, winding up over the hills and narrowing
    // towards the town, drawn as anti-aliased segments.
    const double road[][2] = {{30, 200},  {70, 186},  {120, 180}, {105, 168}, {140, 160},
                              {175, 154}, {165, 146}, {195, 140}, {212, 131}};
    const int points = static_cast<int>(std::size(road));
    for (int y = 100; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            double d = 1e9;
            for (int i = 0; i + 1 < points; ++i) {
                double ra = 3.2 * (1.0 - i / (points - 1.0)) + 0.35;
                double rb = 3.2 * (1.0 - (i + 1) / (points - 1.0)) + 0.35;
                d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, road[i][0], road[i][1],
                                                road[i + 1][0], road[i + 1][1], ra, rb));
            }
            double fade = std::clamp((y - 128) / 72.0, 0.0, 1.0);
            im.Over(x, y, Mix({30, 14, 30}, {46, 30, 30}, fade), Coverage(d) * 0.85);
        }
    }
    // Lanterns along the road.
    for (int i = 1; i + 1 < points; i += 2) {
        PaintGlow(im, road[i][0] + 4, road[i][1] - 3, 9, {63, 44, 14}, 0.6);
        im.Over(static_cast<int>(road[i][0]) + 4, static_cast<int>(road[i][1]) - 3, {63, 60, 40},
                1);
    }
    PaintCentredText(im, 54, "ALMOST THERE", 3, {63, 63, 63}, {58, 40, 30}, {4, 0, 8});
    PaintCentredText(im, 82, "ONE LAST ROAD HOME", 1, {52, 44, 54}, {44, 36, 48}, {4, 0, 8});
    return Quantise(im, p);
}

Canvas KillerPicture() {
    Canvas c = EndingSky(true);
    c.CentreRampText(30, "THE END", 5, 128, 64, 96);
    c.CentreText(80, "THANK YOU FOR WATCHING", 1, 220, 96);
    c.CentreText(96, kTitle + std::string(" BY ") + kGroup, 1, 204, 96);
    c.CentreText(188, "PRESS NOTHING, IT IS OVER", 1, 200, 96);
    return c;
}

}  // namespace

std::vector<PackFile> BuildPictures() {
    std::vector<PackFile> files;
    auto add = [&](const char* name, const Canvas& c, const Palette& p) {
        files.push_back({std::string("textures/") + name, EncodeCanvas(c, p)});
    };
    add("badgrobb.gif", LoadingPicture(), LoadingPalette());
    add("log.gif", LogoPicture(), LogoPalette());
    Palette title;
    Canvas open = TitlePicture(title);
    add("open.gif", open, title);
    add("credits.gif", CreditsPicture(), CredScenePalette());
    Palette p3;
    Canvas g3 = InterludeRings(p3, "INTERMISSION", "THE MACHINES TAKE A BREATH");
    add("grobb3.gif", g3, p3);
    Palette p1;
    Canvas g1 = InterludeStripes(p1, "MEANWHILE", "SOMEWHERE IN THE COUNTRYSIDE");
    add("grobb1.gif", g1, p1);
    Palette ending;
    EndingPalette(ending);
    add("grobb2.gif", AlmostPicture(), ending);
    add("killer.gif", KillerPicture(), ending);
    return files;
}

}  // namespace content
