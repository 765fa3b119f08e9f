/*
 * Blends colours into a full-colour image, measures distances to thick lines and arcs, and reduces
 * a finished image to palette indices. The distances are negative inside a shape, the form
 * Coverage turns into an opacity for Over. Quantise comes last, because blending needs the full
 * colours.
 */
#include "content/paint.h"

#include <algorithm>
#include <cmath>

#include "content/detmath.h"

namespace content {

void Image::Over(int x, int y, Colour c, double alpha) {
    if (x < 0 || y < 0 || x >= w || y >= h || alpha <= 0) {
        return;
    }
    Colour& d = At(x, y);
    d = Mix(d, c, std::min(1.0, alpha));
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double ra,
                       double rb) {
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    // Position of p's projection along the segment, 0 at a and 1 at b; a zero-length segment gives
    // 0 and so becomes a disc of radius ra.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double qx = ax + dx * t - px, qy = ay + dy * t - py;
    // The radius tapers with t: ra 2 and rb 4 give 3 halfway along.
    return DetSqrt(qx * qx + qy * qy) - (ra + (rb - ra) * t);
}

double ArcDistance(double px, double py, double cx, double cy, double radius, double from,
                   double to, double thickness) {
    // The nearest point of the arc: along the ray through p when its angle lies on the arc,
    // else one of the two ends.
    double dx = px - cx, dy = py - cy;
    double r = DetSqrt(dx * dx + dy * dy);
    double best = 1e9;
    for (int end = 0; end < 2; ++end) {
        double a = end ? to : from;
        double ex = cx + radius * DetCos(a) - px, ey = cy + radius * DetSin(a) - py;
        best = std::min(best, DetSqrt(ex * ex + ey * ey));
    }
    // At the centre p has no direction and the division would fail; the ends, already measured,
    // lie at the radius anyway.
    if (r > 0) {
        // Is p's direction between from and to? Compare with the arc's middle direction.
        double mid = (from + to) / 2, half = (to - from) / 2;
        double cm = DetCos(mid), sm = DetSin(mid);
        double cosToMid = (dx * cm + dy * sm) / r;
        // Cosine falls from 0 to pi, so a larger cosine means a smaller angle to the middle, with
        // no angle wrapping to handle.
        if (cosToMid >= DetCos(half)) {
            best = std::min(best, std::fabs(r - radius));
        }
    }
    return best - thickness;
}

Canvas Quantise(const Image& image, const Palette& palette, int first, int count) {
    Canvas c(image.w, image.h);
    for (int y = 0; y < image.h; ++y) {
        for (int x = 0; x < image.w; ++x) {
            const Colour& p = image.At(x, y);
            double best = 1e18;
            int index = first;
            for (int i = first; i < first + count && i < 256; ++i) {
                const Rgb& e = palette.c[i];
                double dr = p.r - e.r, dg = p.g - e.g, db = p.b - e.b;
                // Weighted squared distance: a miss of 2 costs 16 in green, 12 in red and 8 in
                // blue. On a tie the lower index stays.
                double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (d < best) {
                    best = d;
                    index = i;
                }
            }
            c.Set(x, y, static_cast<uint8_t>(index));
        }
    }
    return c;
}

}  // namespace content
