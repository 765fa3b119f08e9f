// Pictures painted in full colour and then set into a 256-colour palette: shapes given by
// their distance fields come out anti-aliased, and every pixel takes the palette entry nearest
// to the colour painted there, so soft edges stay soft within the palette.
#pragma once
#include <vector>

#include "content/canvas.h"

namespace content {

struct Colour {
    double r = 0, g = 0, b = 0;  // 0..63, the DAC's range
};

inline Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Colour Scale(Colour a, double s) {
    return {a.r * s, a.g * s, a.b * s};
}
inline Colour ToColour(Rgb c) {
    return {static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)};
}

struct Image {
    int w, h;
    std::vector<Colour> px;
    Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height)) {}
    Colour& At(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
    const Colour& At(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
    // Lays colour over the pixel with the given opacity (0..1); outside the image, nothing.
    void Over(int x, int y, Colour c, double alpha);
};

// How much of a pixel a shape covers, from the shape's signed distance at the pixel's centre
// (negative inside, in pixels): a one-pixel ramp across the edge.
inline double Coverage(double distance) {
    double a = 0.5 - distance;
    return a < 0 ? 0 : (a > 1 ? 1 : a);
}

// Signed distances of the shapes letters and pictures are built from.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double ra,
                       double rb);
double ArcDistance(double px, double py, double cx, double cy, double radius, double from,
                   double to, double thickness);  // angles in radians, from < to

// Every pixel as the entry of `palette` nearest in colour (entries first..first+count-1).
Canvas Quantise(const Image& image, const Palette& palette, int first = 0, int count = 256);

}  // namespace content
