/*
 * Paints palette-indexed pictures in memory and encodes them as GIFs. Shapes and text all write
 * through Canvas::Set, which drops pixels outside the canvas, so callers may draw over the edges.
 * Colours stay 6-bit until EncodeCanvas has Table widen them. The plasma and noise functions
 * depend on their arguments alone, so equal inputs give equal pictures.
 */
#include "content/canvas.h"

#include <algorithm>
#include <cmath>

#include "content/detmath.h"
#include "content/font.h"
#include "content/gif_writer.h"

namespace content {

void Palette::Ramp(int first, int count, Rgb a, Rgb b) {
    for (int i = 0; i < count && first + i < 256; ++i) {
        int d = count > 1 ? count - 1 : 1;
        // Adding d / 2 rounds to nearest, and both ends come out exact: 0 to 63 over four entries
        // gives 0, 21, 42, 63.
        auto mix = [&](int x, int y) { return (x * (d - i) + y * i + d / 2) / d; };
        c[first + i] = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
    }
}

void Palette::Ramp3(int first, int count, Rgb a, Rgb b, Rgb cc) {
    int half = count / 2;
    // The extra entry makes this ramp end on b exactly where the next one starts with b. For count
    // 8 they cover entries 0..4 and 4..7.
    Ramp(first, half + 1, a, b);
    Ramp(first + half, count - half, b, cc);
}

std::vector<uint8_t> Palette::Table() const {
    std::vector<uint8_t> t(768);
    for (int i = 0; i < 256; ++i) {
        const int v[3] = {c[i].r, c[i].g, c[i].b};
        for (int k = 0; k < 3; ++k) {
            int x = std::clamp(v[k], 0, 63);
            // Copying the top two bits into the low ones stretches 63 to 255, and shifting right
            // by two gives x back: 32 becomes 130, then 32 again.
            t[static_cast<size_t>(i * 3 + k)] = static_cast<uint8_t>((x << 2) | (x >> 4));
        }
    }
    return t;
}

void Canvas::Set(int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = v;
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
            Set(x, y, v);
        }
    }
}

void Canvas::FillCircle(double cx, double cy, double r, uint8_t v) {
    // The extra pixel on each side covers the cast's truncation towards zero. Pixels are tested at
    // their centres, so radius 1 around (2, 2) fills a 2 x 2 block.
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y) {
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r) {
                Set(x, y, v);
            }
        }
    }
}

int TextWidth(const std::string& s, int scale) {
    // Drops the gap after the last glyph: two characters at scale 2 take 24 - 2 = 22 pixels. An
    // empty string gives -scale.
    return static_cast<int>(s.size()) * (kGlyphWidth + 1) * scale - scale;
}

namespace {

template <typename ColourAt>
int DrawText(Canvas& c, int x, int y, const std::string& s, int scale, uint8_t shadow,
             ColourAt colourAt) {
    // The shadow goes first so the face covers it. The returned width leaves it out.
    if (shadow) {
        const int off = std::max(1, scale / 2);
        ForEachTextPixel(s, scale,
                         [&](int dx, int dy) { c.Set(x + dx + off, y + dy + off, shadow); });
    }
    ForEachTextPixel(s, scale, [&](int dx, int dy) { c.Set(x + dx, y + dy, colourAt(dy)); });
    return TextWidth(s, scale);
}

}  // namespace

int Canvas::Text(int x, int y, const std::string& s, int scale, uint8_t colour, uint8_t shadow) {
    return DrawText(*this, x, y, s, scale, shadow, [&](int) { return colour; });
}

int Canvas::RampText(int x, int y, const std::string& s, int scale, int first, int count,
                     uint8_t shadow) {
    int height = kGlyphHeight * scale;
    return DrawText(*this, x, y, s, scale, shadow, [&](int py) {
        // Row 0 gets the first entry and the bottom row the last, whatever the scale.
        return static_cast<uint8_t>(first + py * (count - 1) / std::max(1, height - 1));
    });
}

void Canvas::CentreText(int y, const std::string& s, int scale, uint8_t colour, uint8_t shadow) {
    Text((w - TextWidth(s, scale)) / 2, y, s, scale, colour, shadow);
}

void Canvas::CentreRampText(int y, const std::string& s, int scale, int first, int count,
                            uint8_t shadow) {
    RampText((w - TextWidth(s, scale)) / 2, y, s, scale, first, count, shadow);
}

double Plasma(double x, double y, double period, int seed) {
    // Each wave makes a whole number of cycles per period along x and y, which is what lets the
    // field tile.
    double k = 2 * kPi / period;
    double s = seed * 0.37;
    double v = DetSin(x * k + s) + DetSin(y * k * 2 + s * 1.3) + DetSin((x + y) * k + s * 0.7) +
               DetSin(x * k * 3 - y * k + s);
    // The four sines sum to -4..4; the last factor keeps the result below 1.
    return (v + 4.0) / 8.0 * 0.9999;
}

double TileNoise(int x, int y, int cell, int period, uint32_t seed) {
    auto lattice = [&](int i, int j) {
        // The second modulo wraps negative indices too: -1 with period 8 becomes 7.
        i = ((i % period) + period) % period;
        j = ((j % period) + period) % period;
        uint32_t h =
            static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u + seed;
        h = (h ^ (h >> 13)) * 1274126177u;
        h ^= h >> 16;
        return static_cast<double>(h & 0xFFFF) / 65536.0;
    };
    // Division truncates towards zero, so x and y should not be negative.
    int i = x / cell, j = y / cell;
    double fx = static_cast<double>(x % cell) / cell, fy = static_cast<double>(y % cell) / cell;
    // Flattens the slope at the lattice points, so neighbouring cells join without creases.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(i, j), b = lattice(i + 1, j), c = lattice(i, j + 1),
           d = lattice(i + 1, j + 1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

std::vector<uint8_t> EncodeCanvas(const Canvas& c, const Palette& p) {
    std::vector<uint8_t> table = p.Table();
    return EncodeGif(c.w, c.h, c.px.data(), table.data(), 256);
}

}  // namespace content
