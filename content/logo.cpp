/*
 * Draws a slanted word from a table of strokes treated as a distance field. UnitDistance finds the
 * nearest stroke on a cap height of 1, LogoDistance maps pixels into that space and back, and
 * PaintLogo samples it for each pixel in a box around the word. Those distances decide what is
 * laid over the image in turn: shadow, outline, then the face with its bevelled rim.
 */
#include "content/logo.h"

#include <algorithm>
#include <cmath>

#include "content/detmath.h"

namespace content {
namespace {

constexpr double kSlant = 0.18;  // the word leans forward: tops move right by this much
constexpr double kGap = 0.1;

// An arc reuses the fields in order: ax and ay are the centre, bx the radius, by and ra the two
// angles; rb stays unused. A segment ignores thickness.
struct Stroke {
    bool arc;
    double ax, ay, bx, by, ra, rb;  // segment: ends and radii; arc: centre, radius, angles
    double thickness;
};

struct Letter {
    double width;
    Stroke strokes[6];
    int count;
};

constexpr double kHalfPi = kPi / 2;

// Letters on a unit cap height, y downwards.
const Letter kLetters[5] = {
    // D
    {0.8,
     {{false, 0.13, 0.1, 0.13, 0.9, 0.14, 0.12, 0},
      {false, 0.13, 0.1, 0.4, 0.1, 0.1, 0.09, 0},
      {false, 0.13, 0.9, 0.4, 0.9, 0.1, 0.1, 0},
      {true, 0.4, 0.5, 0.4, -kHalfPi, kHalfPi, 0, 0.115}},
     4},
    // R
    {0.76,
     {{false, 0.13, 0.1, 0.13, 0.9, 0.14, 0.12, 0},
      {false, 0.13, 0.1, 0.42, 0.1, 0.1, 0.09, 0},
      {true, 0.42, 0.3, 0.2, -kHalfPi, kHalfPi, 0, 0.095},
      {false, 0.13, 0.5, 0.42, 0.5, 0.08, 0.08, 0},
      {false, 0.36, 0.5, 0.7, 0.9, 0.08, 0.13, 0}},
     5},
    // U
    {0.76,
     {{false, 0.11, 0.1, 0.11, 0.6, 0.14, 0.12, 0},
      {false, 0.65, 0.1, 0.65, 0.6, 0.12, 0.11, 0},
      {true, 0.38, 0.6, 0.27, 0, kPi, 0, 0.115}},
     3},
    // M
    {0.98,
     {{false, 0.12, 0.12, 0.12, 0.9, 0.1, 0.13, 0},
      {false, 0.86, 0.12, 0.86, 0.9, 0.1, 0.13, 0},
      {false, 0.12, 0.12, 0.49, 0.64, 0.11, 0.07, 0},
      {false, 0.49, 0.64, 0.86, 0.12, 0.07, 0.11, 0}},
     4},
    // L
    {0.64,
     {{false, 0.13, 0.1, 0.13, 0.9, 0.14, 0.12, 0}, {false, 0.13, 0.9, 0.62, 0.88, 0.11, 0.13, 0}},
     2},
};

double UnitDistance(double x, double y) {
    double best = 1e9;
    double left = 0;
    for (const Letter& l : kLetters) {
        double lx = x - left;
        // Letters more than 0.4 cap heights to the side are skipped, so far from the word the
        // result stays at 1e9.
        if (lx > -0.4 && lx < l.width + 0.4) {
            for (int i = 0; i < l.count; ++i) {
                const Stroke& s = l.strokes[i];
                double d = s.arc ? ArcDistance(lx, y, s.ax, s.ay, s.bx, s.by, s.ra, s.thickness)
                                 : SegmentDistance(lx, y, s.ax, s.ay, s.bx, s.by, s.ra, s.rb);
                best = std::min(best, d);
            }
        }
        left += l.width + kGap;
    }
    return best;
}

}  // namespace

double LogoWidth(double height) {
    // Starting at -kGap cancels the gap after the last letter. The widths add up to 3.94, four
    // gaps to 0.4 and the slant to 0.18, so a height of 100 gives 452 pixels.
    double w = -kGap;
    for (const Letter& l : kLetters) {
        w += l.width + kGap;
    }
    return (w + kSlant) * height;
}

double LogoDistance(double x, double y, const LogoLayout& at) {
    double uy = (y - at.y0) / at.height;
    // Undoes the lean: the full kSlant at the top, where uy is 0, and nothing at the baseline,
    // where uy is 1.
    double ux = (x - at.x0) / at.height - kSlant * (1.0 - uy);
    return UnitDistance(ux, uy) * at.height;
}

void PaintLogo(Image& image, const LogoLayout& at, const LogoLook& look) {
    const double bevel = at.height * 0.09;
    const double lx = -0.55, ly = -0.65, lz = 0.52;  // towards the light: upper left, in front
    const int x0 = std::max(0, static_cast<int>(at.x0) - 12);
    const int x1 = std::min(image.w, static_cast<int>(at.x0 + LogoWidth(at.height)) + 14);
    const int y0 = std::max(0, static_cast<int>(at.y0) - 12);
    const int y1 = std::min(image.h, static_cast<int>(at.y0 + at.height) + 16);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // The shadow falls down and to the right, soft at its rim.
            double ds = LogoDistance(px - 5, py - 6, at);
            // Fades from nothing 3 pixels outside the shifted shape to the full 0.75 at 4 pixels
            // inside.
            image.Over(x, y, look.shadow, 0.75 * std::clamp((3.0 - ds) / 7.0, 0.0, 1.0));
            double d = LogoDistance(px, py, at);
            image.Over(x, y, look.outline, Coverage(d - 2.2));
            double a = Coverage(d);
            if (a <= 0) {
                continue;
            }
            double depth = -d;
            double nx = 0, ny = 0, nz = 1;
            if (depth < bevel) {
                double gx = (LogoDistance(px + 0.5, py, at) - LogoDistance(px - 0.5, py, at));
                double gy = (LogoDistance(px, py + 0.5, at) - LogoDistance(px, py - 0.5, at));
                // The fixed 0.8 is the normal's forward part (0.64 is its square), so the result
                // has unit length. The flat plate gets a shade of 0.52 and brightness 0.84; a rim
                // facing left, with gx -1 and gy 0, gets about 0.75 and 1.02.
                double len = DetSqrt(gx * gx + gy * gy + 0.64);
                nx = gx / len;
                ny = gy / len;
                nz = 0.8 / len;
            }
            double shade = nx * lx + ny * ly + nz * lz;
            // Strokes overhang the cap box: D's stem starts at 0.1 with radius 0.14 and reaches
            // -0.04, so t needs the clamp.
            double t = std::clamp((py - at.y0) / at.height, 0.0, 1.0);
            Colour c = Scale(look.face(t, (px - at.x0) / at.height), 0.45 + 0.75 * shade);
            double specular = std::max(0.0, shade - 0.82) / 0.18;
            c = Mix(c, look.highlight, std::min(1.0, specular * specular));
            // The crest where the chamfer meets the plate catches a thin line of light.
            c = Mix(c, look.highlight,
                    0.35 * Coverage(std::fabs(depth - bevel) - 0.5) *
                        std::max(0.0, -ny * 0.5 - nx * 0.5 + 0.5));
            c.r = std::clamp(c.r, 0.0, 63.0);
            c.g = std::clamp(c.g, 0.0, 63.0);
            c.b = std::clamp(c.b, 0.0, 63.0);
            image.Over(x, y, c, a);
        }
    }
}

}  // namespace content
