// The affine span filler: 16.16 edges, 8.8 texture coordinates stepped linearly across the
// screen, one floating-point division per triangle for the horizontal gradients.
#include <algorithm>
#include <iterator>

#include "display/display.h"
#include "raster/fill_common.h"
#include "raster/stages.h"

namespace {

constexpr int32_t kRowPitch = 320;
// Corner rows lie in the frame, so every row count has its reciprocal.
static_assert(kRowReciprocals == std::size(SpanRowOffsets));

// One phase of the row walk: the left edge's column step (16.16, without the row pitch, which
// the row pointer carries) and its texture steps per row, the change of the span's width.
struct AffinePhase {
    Fixed16_16 leftStep;
    uint32_t texelStep;  // du per row in the low half, dv in the high half
    Fixed16_16 widthStep;
    int32_t rows;
};

// Corners ordered by row, then column: one integer comparison instead of two. The column
// (-32768 .. 32767) moved to 0 .. 65535 fills the low half below the row.
int32_t CornerKey(const ScreenVertex& p) {
    return p.y * 65536 + (p.x + 32768);
}

// Corner indices from top to bottom by [k1 < k0 | k2 < k0 << 1 | k2 < k1 << 2]; entries 2 and 5
// cannot occur.
constexpr int kCornerOrder[8][3] = {{0, 1, 2}, {1, 0, 2}, {0, 1, 2}, {1, 2, 0},
                                    {0, 2, 1}, {0, 1, 2}, {2, 0, 1}, {2, 1, 0}};

// A texture difference taken as a signed 16-bit value, as the 8.8 walk wraps.
int32_t TexelDiff(int16_t to, int16_t from) {
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// The steps per row along the edge from a to b, rows = b.y - a.y (0 gives 0 steps): the column
// in 16.16 and the texture coordinates in 8.8, each its difference times 65536 divided by the
// rows and truncated toward zero (the texture's then floored to 8.8). Corners lie in the frame,
// so |dx| < 320, and a 16-bit difference times 65536 still fits in 32 bits.
struct EdgeSteps {
    Fixed16_16 column;
    uint32_t texels;  // du in the low half, dv in the high half
};

#if defined(__SSE2__)
// The three divisions in vector lanes, each the scalar conversion, product and truncation. The
// corners' 16-bit differences wrap as the texture walk does, and a difference in the upper half
// of a 32-bit lane is that difference times 65536.
__attribute__((always_inline)) inline EdgeSteps StepsAlong(const ScreenVertex& a,
                                                           const ScreenVertex& b, int32_t rows) {
    const auto load = [](const ScreenVertex& p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p));
    };
    const __m128i diff = _mm_sub_epi16(load(b), load(a));  // dx, dy, du, dv
    const __m128i scaled = _mm_unpacklo_epi16(
        _mm_setzero_si128(), _mm_shufflelo_epi16(diff, _MM_SHUFFLE(1, 3, 2, 0)));  // dx, du, dv
    const __m128d reciprocal = _mm_set1_pd(kRowReciprocal.above[rows]);
    const __m128i xu = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(scaled), reciprocal));
    const __m128i v = _mm_cvttpd_epi32(
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(scaled, scaled)), reciprocal));
    // u's and v's quotients shifted to 8.8 and their low halves paired.
    const __m128i texels = _mm_srai_epi32(_mm_unpacklo_epi32(_mm_srli_si128(xu, 4), v), 8);
    return {_mm_cvtsi128_si32(xu), static_cast<uint32_t>(_mm_cvtsi128_si32(
                                       _mm_shufflelo_epi16(texels, _MM_SHUFFLE(3, 3, 2, 0))))};
}
#else
__attribute__((always_inline)) inline EdgeSteps StepsAlong(const ScreenVertex& a,
                                                           const ScreenVertex& b, int32_t rows) {
    const auto texel = [rows](int16_t from, int16_t to) {
        return uint32_t{
            static_cast<Fixed8_8>(DivideByRows(TexelDiff(to, from) * kFixed16_16One, rows) >> 8)};
    };
    return {DivideByRows((b.x - a.x) * kFixed16_16One, rows), texel(a.u, b.u) | texel(a.v, b.v)
                                                                                    << 16};
}
#endif

// du/dx and dv/dx in 8.8: numerator * 256 / det, rounded to the nearest (ties to even); both
// quotients in one division where the processor has it.
void Gradients(int32_t du, int32_t dv, int32_t det, Fixed8_8& dudx, Fixed8_8& dvdx) {
    if (det == 0) {
        dudx = dvdx = 0;  // collinear corners: a sliver, any gradient will do
        return;
    }
#if defined(__SSE2__)
    const __m128d q = _mm_div_pd(_mm_setr_pd(du * 256.0, dv * 256.0), _mm_set1_pd(det));
    const __m128i rounded = _mm_cvtpd_epi32(q);
    dudx = static_cast<Fixed8_8>(_mm_cvtsi128_si32(rounded));
    dvdx = static_cast<Fixed8_8>(_mm_cvtsi128_si32(_mm_shuffle_epi32(rounded, 1)));
#else
    dudx = static_cast<Fixed8_8>(RoundToInt32(static_cast<double>(du) * 256.0 / det));
    dvdx = static_cast<Fixed8_8>(RoundToInt32(static_cast<double>(dv) * 256.0 / det));
#endif
}

// The texture coordinates where a row starts, and the walk along it. With SSE2 the row's first
// four pixels are kept as 16-bit (u, v) lane pairs, which wrap as 8.8 coordinates do: a row
// step adds the edge's steps to every lane, so a row starts without building its walk.
#if defined(__SSE2__)
struct RowTexels {
    __m128i at;     // u, v of the row's pixels 0 .. 3
    __m128i step4;  // 4 du/dx, 4 dv/dx
};

RowTexels StartRows(Fixed8_8 u, Fixed8_8 v, Fixed8_8 dudx, Fixed8_8 dvdx) {
    const TexelWalk walk = StartTexelWalk(u, v, dudx, dvdx);
    return {walk.at, walk.step};
}

__m128i PairLanes(uint32_t texelStep) {
    return _mm_set1_epi32(static_cast<int32_t>(texelStep));
}

void NextRow(RowTexels& t, __m128i edgeStep) {
    t.at = _mm_add_epi16(t.at, edgeStep);
}

void RowStart(const RowTexels& t, Fixed8_8& u, Fixed8_8& v) {
    const uint32_t pair = static_cast<uint32_t>(_mm_cvtsi128_si32(t.at));
    u = static_cast<Fixed8_8>(pair);
    v = static_cast<Fixed8_8>(pair >> 16);
}

// n >= 1 pixels from the row's start.
__attribute__((always_inline)) inline void DrawRow(uint8_t* dst, const uint8_t* texture, int32_t n,
                                                   const RowTexels& t, Fixed8_8 dudx,
                                                   Fixed8_8 dvdx) {
    if (n < kLongSpanPixels) {
        WalkByFour(dst, texture, n, TexelWalk{t.at, t.step4});
    } else {
        Fixed8_8 u, v;
        RowStart(t, u, v);
        WalkLongSpan(dst, texture, n, u, v, dudx, dvdx);
    }
}
#else
struct RowTexels {
    Fixed8_8 u, v;
};

RowTexels StartRows(Fixed8_8 u, Fixed8_8 v, Fixed8_8, Fixed8_8) {
    return {u, v};
}

struct EdgeTexels {
    Fixed8_8 du, dv;
};

EdgeTexels PairLanes(uint32_t texelStep) {
    return {static_cast<Fixed8_8>(texelStep), static_cast<Fixed8_8>(texelStep >> 16)};
}

void NextRow(RowTexels& t, EdgeTexels edgeStep) {
    t.u = static_cast<Fixed8_8>(t.u + edgeStep.du);
    t.v = static_cast<Fixed8_8>(t.v + edgeStep.dv);
}

void RowStart(const RowTexels& t, Fixed8_8& u, Fixed8_8& v) {
    u = t.u;
    v = t.v;
}

inline void DrawRow(uint8_t* dst, const uint8_t* texture, int32_t n, const RowTexels& t,
                    Fixed8_8 dudx, Fixed8_8 dvdx) {
    WalkSpan(dst, texture, n, t.u, t.v, dudx, dvdx);
}
#endif

// A row reaching past either side of the frame, which the clipper's corners never give: the
// pixels inside get the texels the whole row would give them. Out of line, as it is rare.
__attribute__((noinline)) void DrawClampedRow(uint8_t* row, const uint8_t* texture, int32_t first,
                                              int32_t n, const RowTexels& t, Fixed8_8 dudx,
                                              Fixed8_8 dvdx) {
    Fixed8_8 u, v;
    RowStart(t, u, v);
    if (first < 0) {
        const uint32_t skip = static_cast<uint32_t>(-first);
        u = static_cast<Fixed8_8>(u + skip * dudx);
        v = static_cast<Fixed8_8>(v + skip * dvdx);
        n += first;
        first = 0;
    }
    n = std::min(n, kRowPitch - first);
    if (n > 0) {
        WalkSpan(row + first, texture, n, u, v, dudx, dvdx);
    }
}

}  // namespace

void FillAffine(const ScreenTriangle& triangle) {
    // Sorted by a table of the three comparisons rather than by swaps on branches, which the
    // corners of small triangles, in no particular order, often mispredict.
    const int32_t k0 = CornerKey(triangle.corner[0]);
    const int32_t k1 = CornerKey(triangle.corner[1]);
    const int32_t k2 = CornerKey(triangle.corner[2]);
    const int(&order)[3] = kCornerOrder[(k1 < k0) | (k2 < k0) << 1 | (k2 < k1) << 2];
    const ScreenVertex& p0 = triangle.corner[order[0]];
    const ScreenVertex& p1 = triangle.corner[order[1]];
    const ScreenVertex& p2 = triangle.corner[order[2]];
    if (k0 == k1 || k0 == k2 || k1 == k2 || p0.y == p2.y) {
        return;
    }
    // The clipper hands over corners inside the frame only; anything else is not drawn. Rows
    // are ordered, so the top and bottom corners bound them all.
    const auto column = [](const ScreenVertex& p) {
        return static_cast<uint32_t>(static_cast<int32_t>(p.x)) < uint32_t{kRowPitch};
    };
    if (!column(p0) || !column(p1) || !column(p2) || p0.y < 0 ||
        static_cast<uint32_t>(p2.y) >= ScreenHeight || triangle.texture == nullptr) {
        return;
    }

    const int32_t dx01 = p1.x - p0.x, dy01 = p1.y - p0.y;
    const int32_t dx02 = p2.x - p0.x, dy02 = p2.y - p0.y;
    const int32_t dy12 = p2.y - p1.y;

    Fixed8_8 dudx, dvdx;
    {
        const int32_t u01 = TexelDiff(p1.u, p0.u), u02 = TexelDiff(p2.u, p0.u);
        const int32_t v01 = TexelDiff(p1.v, p0.v), v02 = TexelDiff(p2.v, p0.v);
        Gradients(u02 * dy01 - u01 * dy02, v02 * dy01 - v01 * dy02, dx02 * dy01 - dx01 * dy02, dudx,
                  dvdx);
    }

    // The long edge (corner 0 to 2) is on the left or the right. The steps of all three edges
    // are computed, so that the phases only pick the left edge's. The first phase draws the rows
    // above corner 1, the second the rest: when corner 1 ends the last row (a flat bottom), the
    // stepping after that row is never used, so no phase of its own is needed.
    const EdgeSteps e02 = StepsAlong(p0, p2, dy02);
    const EdgeSteps e01 = StepsAlong(p0, p1, dy01);
    const EdgeSteps e12 = StepsAlong(p1, p2, dy12);
    const bool longLeft = dy01 == 0 || e01.column >= e02.column;
    const AffinePhase phase[2] = {
        {longLeft ? e02.column : e01.column, longLeft ? e02.texels : e01.texels,
         longLeft ? e01.column - e02.column : e02.column - e01.column, dy01},
        {longLeft ? e02.column : e12.column, longLeft ? e02.texels : e12.texels,
         longLeft ? e12.column - e02.column : e02.column - e12.column, dy12 + 1},
    };
    // A flat top's first row spans both top corners.
    const Fixed16_16 width = dy01 == 0 ? dx01 * kFixed16_16One : 0;

    // The left edge's column in 16.16 from half a pixel right of corner 0; the span's width
    // plus one unit of the last place; the centre of corner 0's texel.
    Fixed16_16 left = p0.x * kFixed16_16One + kFixed16_16Half;
    uint32_t span = static_cast<uint32_t>(width) + 1u;
    RowTexels texels =
        StartRows(static_cast<Fixed8_8>(((p0.u & 0xFF) << 8) | kFixed8_8Half),
                  static_cast<Fixed8_8>(((p0.v & 0xFF) << 8) | kFixed8_8Half), dudx, dvdx);
    uint8_t* row = SpanTarget + SpanRowOffsets[p0.y];
    const uint8_t* const texture = triangle.texture;
    for (const AffinePhase& ph : phase) {
        const auto edgeStep = PairLanes(ph.texelStep);
        for (int32_t r = 0; r < ph.rows; ++r) {
            // A row never draws fewer than one pixel, nor anything outside its row.
            const int32_t reach = static_cast<int32_t>(static_cast<uint32_t>(left & 0xFFFF) + span);
            const int32_t first = left >> 16;
            const int32_t n = std::max(reach >> 16, 0) + 1;
            // first >= 0 and first + n <= 320 in one sign test (no operand can overflow).
            if ((first | (kRowPitch - first - n)) >= 0) {
                DrawRow(row + first, texture, n, texels, dudx, dvdx);
            } else {
                DrawClampedRow(row, texture, first, n, texels, dudx, dvdx);
            }
            left += ph.leftStep;
            NextRow(texels, edgeStep);
            span += static_cast<uint32_t>(ph.widthStep);
            row += kRowPitch;
        }
    }
}
