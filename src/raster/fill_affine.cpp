// The affine span filler: 16.16 edges, 8.8 texture coordinates stepped linearly across the
// screen, one floating-point division per triangle for the horizontal gradients.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "display/display.h"
#include "raster/fill_common.h"
#include "raster/stages.h"

namespace {

constexpr int32_t kRowPitch = AffineRowPitch;
// Corner rows lie in the frame, so every row count has its reciprocal.
static_assert(kRowReciprocals == std::size(SpanRowOffsets));

// A corner as one word: the row in the top 16 bits, the column below it, then v and u (the
// record's x, y, u, v from its low address up, the halves exchanged). For columns in the frame
// (0 .. 319) one signed comparison of two words orders corners by row, then column, and two
// corners on the same pixel have equal top halves.
int64_t CornerWord(const ScreenVertex& p) {
    static_assert(sizeof(ScreenVertex) == sizeof(uint64_t));
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    return static_cast<int64_t>(bits << 32 | bits >> 32);
}

int32_t RowOf(int64_t word) {
    return static_cast<int16_t>(word >> 48);
}

int32_t ColumnOf(int64_t word) {
    return static_cast<int16_t>(word >> 32);
}

// The column step per row of an edge, dx / rows in 16.16 truncated toward zero (0 rows give 0).
// Corners lie in the frame, so |dx| < 320 and dx * 65536 fits in 32 bits.
Fixed16_16 ColumnStep(int32_t dx, int32_t rows) {
    return DivideByRows(dx * kFixed16_16One, rows);
}

#if defined(__SSE2__)
// Rows from this length on take the eight-lane walk, whose start-up costs as much as a dozen
// pixels of the four-pixel walk: measured, it pays from about 48 pixels.
constexpr int32_t kLongRowPixels = 48;

// A corner or a difference of two in 16-bit lanes u, v, x, y (the word's order). Texture
// differences wrap as the 8.8 walk does; positions in the frame never wrap.
using CornerLanes = __m128i;

CornerLanes LanesOf(int64_t word) {
    return _mm_cvtsi64_si128(word);
}

CornerLanes Difference(CornerLanes to, CornerLanes from) {
    return _mm_sub_epi16(to, from);
}

// Corner indices from top to bottom by [k1 < k0 | k2 < k0 << 1 | k2 < k1 << 2]; entries 2 and 5
// cannot occur.
constexpr uint8_t kCornerOrder[8][3] = {{0, 1, 2}, {1, 0, 2}, {0, 1, 2}, {1, 2, 0},
                                        {0, 2, 1}, {0, 1, 2}, {2, 0, 1}, {2, 1, 0}};

// The corner words from top to bottom; false, having sorted nothing, when two corners share a
// pixel. Each corner's first 32 bits are its key, row * 65536 + column, whose signed order is
// that of the words: the three comparisons in one vector, then a table rather than swaps on
// branches, which the corners of small triangles, in no particular order, often mispredict.
__attribute__((always_inline)) inline bool SortCorners(const ScreenTriangle& triangle, int64_t& w0,
                                                       int64_t& w1, int64_t& w2) {
    const __m128 c01 =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&triangle.corner[0])));
    const __m128 c2 =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&triangle.corner[2])));
    const __m128i later = _mm_castps_si128(_mm_shuffle_ps(c01, c2, _MM_SHUFFLE(0, 0, 2, 2)));
    const __m128i earlier = _mm_castps_si128(_mm_shuffle_ps(c01, c01, _MM_SHUFFLE(2, 0, 0, 0)));
    // Lanes k1 ? k0 (twice), k2 ? k0, k2 ? k1.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(later, earlier)) != 0) {
        return false;
    }
    const int less = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(earlier, later)));
    const uint8_t(&order)[3] = kCornerOrder[less >> 1];
    w0 = CornerWord(triangle.corner[order[0]]);
    w1 = CornerWord(triangle.corner[order[1]]);
    w2 = CornerWord(triangle.corner[order[2]]);
    return true;
}

// An edge's texture steps per row, du and dv times 65536 / rows truncated, then floored to 8.8
// (bits 8 .. 23 of each quotient), as a (du, dv) pair in every 32-bit lane: each lane the scalar
// conversion, product and truncation.
using EdgeTexels = __m128i;

EdgeTexels TexelSteps(CornerLanes diff, int32_t rows) {
    const __m128i scaled = _mm_unpacklo_epi16(_mm_setzero_si128(), diff);  // du, dv times 65536
    const __m128i q = CpuTruncPdToEpi32(
        _mm_mul_pd(_mm_cvtepi32_pd(scaled), _mm_set1_pd(kRowReciprocal.above[rows])));
    const __m128i step = _mm_shufflelo_epi16(_mm_srli_si128(q, 1), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_shuffle_epi32(step, 0);
}

// a where the condition holds, else b, by a mask.
EdgeTexels Select(bool condition, EdgeTexels a, EdgeTexels b) {
    const __m128i mask = _mm_set1_epi32(-static_cast<int32_t>(condition));
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// du/dx and dv/dx in 8.8, numerator * 256 / det rounded to the nearest (ties to even), as a
// pair in every 32-bit lane. The determinant and both numerators are the cross products of the
// two edges from corner 0 with (dy01, -dy02): one multiply-add of the 16-bit differences.
__m128i GradientStep(CornerLanes d01, CornerLanes d02) {
    const __m128i pairs = _mm_unpacklo_epi16(d02, d01);  // (du02, du01), (dv02, dv01), (dx02, dx01)
    const __m128i rows = _mm_shuffle_epi32(
        _mm_unpacklo_epi16(d01, _mm_sub_epi16(_mm_setzero_si128(), d02)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i cross = _mm_madd_epi16(pairs, rows);  // u, v numerators, the determinant
    const __m128i det = _mm_shuffle_epi32(cross, _MM_SHUFFLE(2, 2, 2, 2));
    if (_mm_cvtsi128_si32(det) == 0) {
        return _mm_setzero_si128();  // collinear corners: a sliver, any gradient will do
    }
    const __m128d q =
        _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(cross), _mm_set1_pd(256.0)), _mm_cvtepi32_pd(det));
    const __m128i rounded = CpuRoundPdToEpi32(q);
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(rounded, _MM_SHUFFLE(2, 0, 2, 0)), 0);
}

// A triangle's texture coordinates: the first four pixels of the current row as 16-bit (u, v)
// lane pairs, which wrap as 8.8 coordinates do, so a row starts from the row before plus the
// left edge's steps in every lane; and the steps across a row.
struct RowTexels {
    __m128i at;     // u, v of the row's pixels 0 .. 3
    __m128i step;   // du/dx, dv/dx
    __m128i step4;  // 4 du/dx, 4 dv/dx
};

// The centre of corner 0's texel and the steps across.
RowTexels StartRows(CornerLanes p0, __m128i step) {
    const __m128i centre = _mm_or_si128(_mm_slli_epi16(p0, 8), _mm_set1_epi16(kFixed8_8Half));
    const __m128i ramp = _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3);
    return {_mm_add_epi16(_mm_shuffle_epi32(centre, 0), _mm_mullo_epi16(step, ramp)), step,
            _mm_slli_epi16(step, 2)};
}

void NextRow(RowTexels& t, EdgeTexels edgeStep) {
    t.at = _mm_add_epi16(t.at, edgeStep);
}

// Long rows, rare in the show's small triangles: out of line, so that the long
// walk's constants are not set up for every triangle.
__attribute__((noinline)) void DrawLongRow(uint8_t* dst, const uint8_t* texture, int32_t n,
                                           __m128i at, __m128i step) {
    const uint32_t start = static_cast<uint32_t>(_mm_cvtsi128_si32(at));
    const uint32_t across = static_cast<uint32_t>(_mm_cvtsi128_si32(step));
    WalkLongSpan(dst, texture, n, static_cast<Fixed8_8>(start), static_cast<Fixed8_8>(start >> 16),
                 static_cast<Fixed8_8>(across), static_cast<Fixed8_8>(across >> 16));
}

// The pixels 0 .. last of a row, or pixel 0 alone for a negative last (the edges crossed within
// the row). Up to eight with no branch on their length.
__attribute__((always_inline)) inline void DrawRow(uint8_t* dst, const uint8_t* texture,
                                                   int32_t last, const RowTexels& t) {
    const int32_t reach = last & ~(last >> 31);  // max(last, 0), without a branch
    if (reach < 8) {
        WalkUpToEight(dst, texture, static_cast<uint32_t>(reach), TexelWalk{t.at, t.step4});
    } else if (reach < kLongRowPixels - 1) {
        WalkByFour(dst, texture, reach + 1, TexelWalk{t.at, t.step4});
    } else {
        DrawLongRow(dst, texture, reach + 1, t.at, t.step);
    }
}
#else
struct CornerLanes {
    int32_t u, v, x, y;  // each a signed 16-bit value
};

CornerLanes LanesOf(int64_t word) {
    return {static_cast<int16_t>(word), static_cast<int16_t>(word >> 16), ColumnOf(word),
            RowOf(word)};
}

CornerLanes Difference(CornerLanes to, CornerLanes from) {
    const auto wrap = [](int32_t d) {
        return int32_t{static_cast<int16_t>(static_cast<uint16_t>(d))};
    };
    return {wrap(to.u - from.u), wrap(to.v - from.v), wrap(to.x - from.x), wrap(to.y - from.y)};
}

// a, b in order, by masks rather than a branch, which the corners of small triangles, in no
// particular order, often mispredict.
void Exchange(int64_t& a, int64_t& b) {
    const int64_t swap = (a ^ b) & -static_cast<int64_t>(b < a);
    a ^= swap;
    b ^= swap;
}

bool SamePixel(int64_t a, int64_t b) {
    return static_cast<uint64_t>(a ^ b) >> 32 == 0;
}

__attribute__((always_inline)) inline bool SortCorners(const ScreenTriangle& triangle, int64_t& w0,
                                                       int64_t& w1, int64_t& w2) {
    w0 = CornerWord(triangle.corner[0]);
    w1 = CornerWord(triangle.corner[1]);
    w2 = CornerWord(triangle.corner[2]);
    Exchange(w0, w1);
    Exchange(w1, w2);
    Exchange(w0, w1);
    return !SamePixel(w0, w1) && !SamePixel(w1, w2);
}

struct TexelPair {
    Fixed8_8 du, dv;
};
using EdgeTexels = TexelPair;

TexelPair TexelSteps(CornerLanes diff, int32_t rows) {
    const auto step = [rows](int32_t d) {
        return static_cast<Fixed8_8>(DivideByRows(d * kFixed16_16One, rows) >> 8);
    };
    return {step(diff.u), step(diff.v)};
}

TexelPair Select(bool condition, TexelPair a, TexelPair b) {
    return condition ? a : b;
}

TexelPair GradientStep(CornerLanes d01, CornerLanes d02) {
    const int32_t det = d02.x * d01.y - d01.x * d02.y;
    if (det == 0) {
        return {0, 0};
    }
    const auto gradient = [&](int32_t n01, int32_t n02) {
        return static_cast<Fixed8_8>(
            RoundToInt32(static_cast<double>(n02 * d01.y - n01 * d02.y) * 256.0 / det));
    };
    return {gradient(d01.u, d02.u), gradient(d01.v, d02.v)};
}

struct RowTexels {
    Fixed8_8 u, v, du, dv;
};

RowTexels StartRows(CornerLanes p0, TexelPair step) {
    return {static_cast<Fixed8_8>(((p0.u & 0xFF) << 8) | kFixed8_8Half),
            static_cast<Fixed8_8>(((p0.v & 0xFF) << 8) | kFixed8_8Half), step.du, step.dv};
}

void NextRow(RowTexels& t, TexelPair edgeStep) {
    t.u = static_cast<Fixed8_8>(t.u + edgeStep.du);
    t.v = static_cast<Fixed8_8>(t.v + edgeStep.dv);
}

inline void DrawRow(uint8_t* dst, const uint8_t* texture, int32_t last, const RowTexels& t) {
    WalkSpan(dst, texture, std::max(last, 0) + 1, t.u, t.v, t.du, t.dv);
}
#endif

// The offset of the texel at (u, v), texels counted modulo 256.
uint32_t TexelAt(int32_t u, int32_t v) {
    return static_cast<uint32_t>((v & 0xFF) << 8 | (u & 0xFF));
}

// The filler proper, for corners whose columns are known to lie in 0 .. 319 and rows in the
// frame (InFrame), or tested here.
//
// Every row lies in its row of the frame, with no test per row: an edge's column after k of its
// rows is its start plus k steps, each truncated toward zero, so it stays between its two
// corners' columns; the second phase's edge starts less than one column unit (2^-16) per row of
// the first phase from its corner, and half a column from the corner plus fewer than 1024 such
// units (rows index a table of 1024) still truncates to the corner's column. So a row's first and
// last pixel lie between the corners' columns, in 0 .. 319.
template <bool InFrame>
__attribute__((always_inline)) inline void Fill(const ScreenTriangle& triangle) {
    // The texture's lines at the corners, asked for before the set-up needs them: a small
    // triangle's texels lie in a few lines of its 64 KB texture, which the rest of the frame has
    // often pushed out of the first-level cache, and the rows would otherwise wait for each line in
    // turn. A prefetch never faults; the address is formed as an integer, as the texture may be
    // null here. (Written here, not in a helper: the compiler takes a function that only prefetches
    // for one without effects and drops its calls.)
    const uintptr_t textureAt = reinterpret_cast<uintptr_t>(triangle.texture);
    for (const ScreenVertex& c : triangle.corner) {
        __builtin_prefetch(reinterpret_cast<const void*>(textureAt + TexelAt(c.u, c.v)));
    }
    int64_t w0, w1, w2;
    if (!SortCorners(triangle, w0, w1, w2) || RowOf(w0) == RowOf(w2)) {
        return;
    }
    const int32_t x0 = ColumnOf(w0), x1 = ColumnOf(w1), x2 = ColumnOf(w2);
    if constexpr (!InFrame) {
        // Only corners in the frame are drawn; the order above holds for their columns. Rows are
        // ordered, so the top and bottom corners bound them all.
        const auto column = [](int32_t x) {
            return static_cast<uint32_t>(x) < static_cast<uint32_t>(kRowPitch);
        };
        if (!column(x0) || !column(x1) || !column(x2) || RowOf(w0) < 0 ||
            static_cast<uint32_t>(RowOf(w2)) >= ScreenHeight) {
            return;
        }
    }
    const uint8_t* const texture = triangle.texture;
    if (texture == nullptr) {
        return;
    }

    const int32_t y0 = RowOf(w0);
    const int32_t dy01 = RowOf(w1) - y0, dy02 = RowOf(w2) - y0, dy12 = dy02 - dy01;
    const CornerLanes p0 = LanesOf(w0), p1 = LanesOf(w1), p2 = LanesOf(w2);
    const CornerLanes d01 = Difference(p1, p0), d02 = Difference(p2, p0);
    RowTexels texels = StartRows(p0, GradientStep(d01, d02));

    // The long edge (corner 0 to 2) is on the left or the right. The first phase draws the rows
    // above corner 1, the second the rest: when corner 1 ends the last row (a flat bottom), the
    // stepping after that row is never used, so no phase of its own is needed. Only the left
    // edges' texture steps are computed.
    const Fixed16_16 long02 = ColumnStep(x2 - x0, dy02);
    const Fixed16_16 short01 = ColumnStep(x1 - x0, dy01);
    const Fixed16_16 short12 = ColumnStep(x2 - x1, dy12);
    // The side by selects, not a branch: the corners of small triangles, in no particular
    // order, put the long edge on either side as often. The texel steps of all three edges are
    // computed for it.
    const bool longOnLeft = (dy01 == 0) | (short01 >= long02);
    const EdgeTexels longTexels = TexelSteps(d02, dy02);
    Fixed16_16 leftStep[2], rightStep[2];
    EdgeTexels texelStep[2];
    const Fixed16_16 side = -static_cast<Fixed16_16>(longOnLeft);
    const Fixed16_16 swap01 = (long02 ^ short01) & side, swap12 = (long02 ^ short12) & side;
    leftStep[0] = short01 ^ swap01;
    leftStep[1] = short12 ^ swap12;
    rightStep[0] = long02 ^ swap01;
    rightStep[1] = long02 ^ swap12;
    texelStep[0] = Select(longOnLeft, longTexels, TexelSteps(d01, dy01));
    texelStep[1] = Select(longOnLeft, longTexels, TexelSteps(Difference(p2, p1), dy12));

    // Both edges in 16.16 from half a pixel right of corner 0, the right one a unit of the last
    // place further (and a flat top's first row spans both top corners): a row's pixels are
    // those from the left edge's column to the right one's, at least one.
    Fixed16_16 left = x0 * kFixed16_16One + kFixed16_16Half;
    Fixed16_16 right = left + 1 + (dy01 == 0 ? (x1 - x0) * kFixed16_16One : 0);
    // One loop for both phases, whose steps change where the first one's rows run out: nothing
    // of the walk is needed after the loop. Both edges stay at column 0 or more, so their columns
    // are taken unsigned.
    uint8_t* row = SpanTarget + SpanRowOffsets[y0];
    int32_t rows = dy01;
    Fixed16_16 leftPerRow = leftStep[0], rightPerRow = rightStep[0];
    EdgeTexels texelsPerRow = texelStep[0];
    bool secondPhase = false;
    for (;;) {
        if (rows == 0) {
            if (secondPhase) {
                return;
            }
            secondPhase = true;
            rows = dy12 + 1;
            leftPerRow = leftStep[1];
            rightPerRow = rightStep[1];
            texelsPerRow = texelStep[1];
        }
        const uint32_t first = static_cast<uint32_t>(left) >> 16;
        const int32_t last = static_cast<int32_t>((static_cast<uint32_t>(right) >> 16) - first);
        DrawRow(row + first, texture, last, texels);
        left += leftPerRow;
        right += rightPerRow;
        NextRow(texels, texelsPerRow);
        row += kRowPitch;
        --rows;
    }
}

}  // namespace

void FillAffine(const ScreenTriangle& triangle) {
    Fill<false>(triangle);
}

void FillAffineInFrame(const ScreenTriangle& triangle) {
    Fill<true>(triangle);
}
