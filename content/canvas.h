// Drawing into 8-bit pictures for the pack: a palette of 6-bit colours, an indexed canvas,
// and the procedural tools the pictures and textures are made with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct Rgb {
    int r, g, b;  // 0..63, the DAC's range
};

struct Palette {
    Rgb c[256] = {};
    // Entries first..first+count-1 blend from a to b.
    void Ramp(int first, int count, Rgb a, Rgb b);
    // Three-point ramp: a -> b over the first half, b -> c over the rest.
    void Ramp3(int first, int count, Rgb a, Rgb b, Rgb c);
    // 8-bit colour table whose values the reader turns back into these 6-bit ones exactly.
    std::vector<uint8_t> Table() const;
};

struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height, uint8_t fill = 0)
        : w(width), h(height), px(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}
    void Set(int x, int y, uint8_t v);
    void FillRect(int x0, int y0, int x1, int y1, uint8_t v);  // inclusive-exclusive
    void FillCircle(double cx, double cy, double r, uint8_t v);
    // Text in the bitmap font, `scale` pixels a font pixel; `shadow` (if not 0) one step
    // down-right; returns the width drawn.
    int Text(int x, int y, const std::string& s, int scale, uint8_t colour, uint8_t shadow = 0);
    // Text whose colour follows a ramp from top to bottom of the glyphs.
    int RampText(int x, int y, const std::string& s, int scale, int rampFirst, int rampCount,
                 uint8_t shadow);
    void CentreText(int y, const std::string& s, int scale, uint8_t colour, uint8_t shadow = 0);
    void CentreRampText(int y, const std::string& s, int scale, int rampFirst, int rampCount,
                        uint8_t shadow);
};

int TextWidth(const std::string& s, int scale);

// A smooth periodic field in [0, 1): sums of sines of the position, tiling over period.
double Plasma(double x, double y, double period, int seed);
// Value noise that tiles every `period` cells; cells are `cell` pixels.
double TileNoise(int x, int y, int cell, int period, uint32_t seed);

std::vector<uint8_t> EncodeCanvas(const Canvas& c, const Palette& p);

}  // namespace content
