// The title's word, DRUML, drawn as hand-set strokes rather than font pixels: a leaning,
// calligraphic letterform with thick stems and thinner joins, painted as a bevelled plate with
// an outline, a drop shadow and highlights.
#pragma once
#include "content/paint.h"

namespace content {

struct LogoLayout {
    double x0, y0;  // top left of the word, in pixels
    double height;  // cap height, in pixels
};

// Width of the word at a height, in pixels.
double LogoWidth(double height);
// Signed distance in pixels from (x, y) to the letters (negative inside).
double LogoDistance(double x, double y, const LogoLayout& at);

struct LogoLook {
    Colour (*face)(double t, double x);  // the plate's colour, t 0 at the top to 1 at the bottom
    Colour outline, shadow, highlight;
};

void PaintLogo(Image& image, const LogoLayout& at, const LogoLook& look);

}  // namespace content
