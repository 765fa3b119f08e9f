// The affine span filler: 16.16 edges, 8.8 texture coordinates stepped linearly across the
// screen, one floating-point division per triangle for the horizontal gradients.
#include <algorithm>
#include <utility>

#include "display/display.h"
#include "raster/fill_common.h"
#include "raster/stages.h"

namespace {

constexpr int32_t kRowPitch = 320;
constexpr int32_t kOne = 65536;  // 1.0 in 16.16
constexpr int32_t kHalf = 0x8000;

struct AffinePhase {
    int32_t leftStep;   // 16.16, row pitch included
    uint16_t du, dv;    // 8.8 per row along the left edge
    int32_t widthStep;  // 16.16
    int32_t rows;
};

bool Before(const ScreenVertex& a, const ScreenVertex& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

int32_t Slope(int32_t dx, int32_t dy) {
    return dy != 0 ? dx * kOne / dy : 0;
}

// Texture change per row along an edge: 16.16 truncated, then floored to 8.8.
uint16_t EdgeTexelStep(int16_t from, int16_t to, int32_t dy) {
    if (dy == 0) {
        return 0;
    }
    const int64_t diff = static_cast<int16_t>(static_cast<uint16_t>(to - from));
    return static_cast<uint16_t>((diff * kOne / dy) >> 8);
}

uint16_t Gradient(int32_t numerator, int32_t denominator) {
    if (denominator == 0) {
        return 0;  // collinear corners: a sliver, any gradient will do
    }
    const double value = static_cast<double>(numerator) * 256.0 / denominator;
    return static_cast<uint16_t>(RoundToInt32(value));
}

}  // namespace

void FillAffine(const ScreenTriangle& triangle) {
    const ScreenVertex* c0 = &triangle.corner[0];
    const ScreenVertex* c1 = &triangle.corner[1];
    const ScreenVertex* c2 = &triangle.corner[2];
    if (Before(*c1, *c0)) {
        std::swap(c0, c1);
    }
    if (Before(*c2, *c0)) {
        std::swap(c0, c2);
    }
    if (Before(*c2, *c1)) {
        std::swap(c1, c2);
    }
    const ScreenVertex& p0 = *c0;
    const ScreenVertex& p1 = *c1;
    const ScreenVertex& p2 = *c2;
    if ((p0.x == p1.x && p0.y == p1.y) || (p1.x == p2.x && p1.y == p2.y) || p0.y == p2.y) {
        return;
    }
    // The clipper hands over corners inside the frame only; anything else is not drawn.
    const int32_t lastRow = static_cast<int32_t>(ScreenHeight) - 1;
    for (const ScreenVertex* p : {c0, c1, c2}) {
        if (p->x < 0 || p->x >= kRowPitch || p->y < 0 || p->y > lastRow) {
            return;
        }
    }
    if (triangle.texture == nullptr) {
        return;
    }

    const int32_t dx01 = p1.x - p0.x, dy01 = p1.y - p0.y;
    const int32_t dx02 = p2.x - p0.x, dy02 = p2.y - p0.y;
    const int32_t dx12 = p2.x - p1.x, dy12 = p2.y - p1.y;
    const int32_t slope02 = Slope(dx02, dy02);
    const int32_t slope01 = Slope(dx01, dy01);
    const int32_t slope12 = Slope(dx12, dy12);

    const auto diff16 = [](int16_t to, int16_t from) {
        return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(to - from)));
    };
    const int32_t du01 = diff16(p1.u, p0.u), du02 = diff16(p2.u, p0.u);
    const int32_t dv01 = diff16(p1.v, p0.v), dv02 = diff16(p2.v, p0.v);
    const int32_t det = dx02 * dy01 - dx01 * dy02;
    const uint16_t dudx = Gradient(du02 * dy01 - du01 * dy02, det);
    const uint16_t dvdx = Gradient(dv02 * dy01 - dv01 * dy02, det);

    const int32_t pitch = kRowPitch * kOne;
    const AffinePhase longEdge = {slope02 + pitch, EdgeTexelStep(p0.u, p2.u, dy02),
                                  EdgeTexelStep(p0.v, p2.v, dy02), 0, 0};
    AffinePhase phase[2];
    int32_t width = 0;
    if (dy01 == 0) {
        phase[0] = longEdge;
        phase[1] = longEdge;
        phase[1].widthStep = slope12 - slope02;
        phase[1].rows = dy12 + 1;
        width = dx01 * kOne;
    } else if (slope01 >= slope02) {
        phase[0] = longEdge;
        phase[0].widthStep = slope01 - slope02;
        phase[0].rows = dy01;
        phase[1] = longEdge;
        phase[1].widthStep = slope12 - slope02;
        phase[1].rows = dy12 + 1;
    } else {
        phase[0] = {slope01 + pitch, EdgeTexelStep(p0.u, p1.u, dy01),
                    EdgeTexelStep(p0.v, p1.v, dy01), slope02 - slope01, dy01};
        phase[1] = {slope12 + pitch, EdgeTexelStep(p1.u, p2.u, dy12),
                    EdgeTexelStep(p1.v, p2.v, dy12), slope02 - slope12, dy12 + 1};
        if (dy12 == 0) {
            phase[0].rows = dy01 + 1;  // flat bottom: the last row belongs to phase 1
            phase[1].rows = 0;
        }
    }

    // Left position as a 16.16 offset from SpanTarget; the texel centre of corner 0.
    int64_t left = (static_cast<int64_t>(SpanRowOffsets[p0.y]) + p0.x) * kOne + kHalf;
    uint32_t span = static_cast<uint32_t>(width) + 1u;
    uint16_t u = static_cast<uint16_t>(((p0.u & 0xFF) << 8) | 0x80);
    uint16_t v = static_cast<uint16_t>(((p0.v & 0xFF) << 8) | 0x80);
    int64_t rowStart = SpanRowOffsets[p0.y];
    uint8_t* const target = SpanTarget;
    const uint8_t* const texture = triangle.texture;
    for (const AffinePhase& ph : phase) {
        for (int32_t row = 0; row < ph.rows; ++row) {
            const int32_t reach = static_cast<int32_t>(static_cast<uint32_t>(left & 0xFFFF) + span);
            int64_t first = (left >> 16) - rowStart;
            int64_t last = first + (reach < kOne ? 0 : reach >> 16);
            uint16_t su = u, sv = v;
            // Never outside the row, whatever rounding did to the edges.
            if (first < 0) {
                const uint32_t skip = static_cast<uint32_t>(-first);
                su = static_cast<uint16_t>(su + skip * dudx);
                sv = static_cast<uint16_t>(sv + skip * dvdx);
                first = 0;
            }
            last = std::min<int64_t>(last, kRowPitch - 1);
            if (first <= last) {
                WalkLongSpan(target + rowStart + first, texture,
                             static_cast<int32_t>(last - first + 1), su, sv, dudx, dvdx);
            }
            left += ph.leftStep;
            u = static_cast<uint16_t>(u + ph.du);
            v = static_cast<uint16_t>(v + ph.dv);
            span += static_cast<uint32_t>(ph.widthStep);
            rowStart += kRowPitch;
        }
    }
}
