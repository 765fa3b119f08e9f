// The perspective path's emission and filler: gradients of w, u*w, v*w once per face, an exact
// division at each row start and every 16 pixels, 8.8 steps in between.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "display/display.h"
#include "raster/fill_common.h"
#include "raster/stages.h"

uint32_t PerspectiveGradientSets = 0;

namespace {

constexpr double kFixed = kFixed16_16One;
constexpr int32_t kRun = 16;
// Runs left of the frame are skipped by repeated addition up to this many, beyond that by one
// multiplication (only a corner extrapolated far outside the frame gets there).
constexpr int64_t kMaxStepwiseSkip = 64;

// A 16.16 edge step per row, row pitch included, from the edge's slope in columns per row.
int32_t EdgeStep(double slope) {
    return CpuTruncToInt32((slope + ScreenWidth) * kFixed);
}

float Reciprocal(int32_t n) {
    return static_cast<float>(1.0 / n);
}

// w, u*w*256 and v*w*256 in double, in the lanes of RowLanes: a triangle's arithmetic on the
// three values done once for all, each lane the double arithmetic of one value as written.
// (Passed by reference: the processor's calling convention has no 32-byte vector registers.)
typedef double WideLanes __attribute__((vector_size(32)));
typedef double DoublePair __attribute__((vector_size(16)));

RowLanes Narrow(const WideLanes& lanes) {
    return __builtin_convertvector(lanes, RowLanes);
}

// Change per row of the running values along a left edge moving ex columns over ey rows.
RowLanes EdgeChange(int32_t ex, int32_t ey, const WideLanes& perX16, const WideLanes& perY) {
    return Narrow((ex / 16.0 * perX16 + static_cast<double>(ey) * perY) *
                  static_cast<double>(Reciprocal(ey)));
}

// A corner's (truncated row, truncated column) as one number that orders as the pair does: the
// row in the high half, the column offset into unsigned order in the low.
int64_t CornerKey(const ClipVertex& p) {
#if defined(__SSE2__)
    // x and y truncated in two lanes by one instruction (NaN or out of range gives INT32_MIN, as
    // the helper does), then read as one 64-bit number: the row high, the column low.
    static_assert(offsetof(ClipVertex, y) == offsetof(ClipVertex, x) + sizeof(float));
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.x)));
    return _mm_cvtsi128_si64(CpuTruncPsToEpi32(xy)) ^ int64_t { 0x80000000 };
#else
    const uint32_t row = static_cast<uint32_t>(CpuTruncToInt32(p.y));
    const uint32_t col = static_cast<uint32_t>(CpuTruncToInt32(p.x)) ^ 0x80000000u;
    return static_cast<int64_t>((uint64_t{row} << 32) | col);
#endif
}

int32_t CornerRow(int64_t key) {
    return static_cast<int32_t>(key >> 32);
}

int32_t CornerColumn(int64_t key) {
    return static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u);
}

// Puts corner b before corner a when its key is lower; by selects rather than a branch, as the
// order of a triangle's corners is anyone's guess.
void CompareExchange(int64_t& keyA, const ClipVertex*& a, int64_t& keyB, const ClipVertex*& b) {
    const bool swap = keyB < keyA;
    const int64_t low = swap ? keyB : keyA;
    const int64_t high = swap ? keyA : keyB;
    const ClipVertex* first = swap ? b : a;
    const ClipVertex* second = swap ? a : b;
    keyA = low;
    keyB = high;
    a = first;
    b = second;
}

// What every row of a triangle reads: copied out of the shared record once, so that the pixel
// stores (which may alias anything) do not make the compiler fetch them again.
struct RowConstants {
    const uint8_t* texture;
    RowLanes perRun;  // changes over 16 pixels, in the lanes of RowLanes
};

// Per-pixel steps of a run from its exact ends, by a shift: the run is 16 pixels long. The v
// difference is a signed 16-bit value.
inline Fixed8_8 RunStepU(int32_t from, int32_t to) {
    return static_cast<Fixed8_8>(
        static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from)) >> 4);
}

inline Fixed8_8 RunStepV(int32_t from, int32_t to) {
    return static_cast<Fixed8_8>(static_cast<int16_t>(static_cast<uint16_t>(
                                     static_cast<uint32_t>(to) - static_cast<uint32_t>(from))) >>
                                 4);
}

// A row's first run from the values at its left end: its rounded end 16 pixels on and its
// start and steps, ready before the row's length is looked at.
struct RowEnds {
    RunEnd to;
    RunSteps first;
};

__attribute__((always_inline)) inline RowEnds RowEndsAt(RowLanes at, const RowConstants& k) {
    const TexelQuotients start = DivideTexel(at);
    const TexelQuotients end = DivideTexel(at + k.perRun);
    const RunEnd to = RoundRunEnd(end);
    return {to, RunStepsOf(RoundRunEnd(start), to)};
}

// One row of n pixels from dst, all inside the frame (none when n < 1), from its first run; at
// holds the values at its left end, for the runs after the first. Always inlined: a call per
// row would cost more than most rows' pixels.
__attribute__((always_inline)) inline void DrawSpanFrom(uint8_t* dst, int32_t n,
                                                        const RowEnds& ends, RowLanes at,
                                                        const RowConstants& k) {
    if (n <= 1) {
        if (n == 1) {
            *dst = TexelAtRunStart(k.texture, ends.first);
        }
        return;
    }
    RunSteps run = ends.first;
    RunEnd to = ends.to;
    // Most rows are shorter than a run.
    for (; __builtin_expect(n > kRun, 0); n -= kRun, dst += kRun) {
        at += k.perRun;
        const TexelQuotients next = DivideTexel(at + k.perRun);
        WalkSixteen(dst, k.texture, RunWalkAt(run, 0));
        const RunEnd nextTo = RoundRunEnd(next);
        run = RunStepsOf(to, nextTo);
        to = nextTo;
    }
    WalkLastRunOf(dst, k.texture, n, run);
}

// The same with the row's own divisions. Each is issued before the pixels that do not need it;
// a one-pixel row divides only its left end.
__attribute__((always_inline)) inline void DrawSpan(uint8_t* dst, int32_t n, RowLanes at,
                                                    const RowConstants& k) {
    const TexelQuotients start = DivideTexel(at);
    if (n <= 1) {
        if (n == 1) {
            *dst = TexelAtRunEnd(k.texture, RoundRunEnd(start));
        }
        return;
    }
    const RunEnd to = RoundRunEnd(DivideTexel(at + k.perRun));
    DrawSpanFrom(dst, n, {to, RunStepsOf(RoundRunEnd(start), to)}, at, k);
}

// A row reaching past the frame (only from a corner extrapolated outside it): n pixels from
// column first of the row at rowPixels, of which only columns 0 .. width - 1 are written, each
// with the texel the whole row would give it.
void DrawCutRow(uint8_t* rowPixels, int64_t first, int64_t n, int64_t width, RowLanes at,
                const RowConstants& c) {
    float uw = at[0], vw = at[1], w = at[2];
    const float dudx16 = c.perRun[0], dvdx16 = c.perRun[1], dwdx16 = c.perRun[2];
    const int64_t lo = std::max<int64_t>(0, -first);
    const int64_t hi = std::min<int64_t>(n - 1, width - 1 - first);
    if (lo > hi) {
        return;
    }
    int64_t k = 0;
    if (lo >= kRun) {
        const int64_t skip = lo / kRun;
        if (skip <= kMaxStepwiseSkip) {
            for (int64_t j = 0; j < skip; ++j) {
                uw += dudx16;
                vw += dvdx16;
                w += dwdx16;
            }
        } else {
            const double runs = static_cast<double>(skip);
            uw = static_cast<float>(uw + runs * dudx16);
            vw = static_cast<float>(vw + runs * dvdx16);
            w = static_cast<float>(w + runs * dwdx16);
        }
        k = skip * kRun;
    }
    int32_t u, v;
    RoundTexel(DivideTexel(uw, vw, w), u, v);
    for (; k <= hi; k += kRun) {
        uw += dudx16;
        vw += dvdx16;
        w += dwdx16;
        int32_t uEnd, vEnd;
        RoundTexel(DivideTexel(uw, vw, w), uEnd, vEnd);
        const Fixed8_8 du = RunStepU(u, uEnd);
        const Fixed8_8 dv = RunStepV(v, vEnd);
        const int64_t from = std::max(k, lo);
        const int64_t to = std::min(k + kRun - 1, hi);
        const uint32_t skip = static_cast<uint32_t>(from - k);
        WalkTexelsScalar(rowPixels + (first + from), c.texture, static_cast<int32_t>(to - from + 1),
                         static_cast<Fixed8_8>(static_cast<uint32_t>(u) + skip * du),
                         static_cast<Fixed8_8>(static_cast<uint32_t>(v) + skip * dv), du, dv);
        u = uEnd;
        v = vEnd;
    }
}

}  // namespace

namespace {

// Where a triangle's rows stand while the phases walk them. The edges are 16.16 columns within
// their row: the frame address of the description less the row's start, so that an edge's
// column is its integer part and one addition of (step - pitch) takes it to the next row.
struct RowWalk {
    int64_t left;
    int64_t right;  // one column past the right end, so that a row's length is one subtraction
    RowLanes at;    // u*w*256, v*w*256, w, w at the row's left end
    int32_t row;
};

// Rows of a phase whose ends all lie in the frame: the edges are linear in the row, so their
// columns are extreme at the phase's first and last rows. (A row whose ends cross, from two
// nearly parallel edges, draws nothing either way.)
bool PhaseInsideFrame(const RowWalk& w, int32_t rows, int64_t dl, int64_t dr, int64_t width) {
    const auto inside = [&](int64_t column) {
        return static_cast<uint64_t>(column) < static_cast<uint64_t>(width) << 16;
    };
    const int64_t lastRight = w.right - kFixed16_16One;
    return w.row >= 0 && inside(w.left) && inside(w.left + (rows - 1) * dl) && inside(lastRight) &&
           inside(lastRight + (rows - 1) * dr);
}

// One phase's rows, leaving walk at the row after them and ends at that row's ends. Inlined into
// the filler's phase loop, so that the walk stays in registers.
__attribute__((always_inline)) inline void DrawPhase(RowWalk& walk, RowEnds& ends, int32_t rows,
                                                     Fixed16_16 leftStep, Fixed16_16 rightStep,
                                                     RowLanes step, const RowConstants& constants) {
    const int64_t width = ScreenWidth;
    // Rows below the frame are never reached.
    rows = std::min(rows, static_cast<int32_t>(ScreenHeight) - walk.row);
    if (rows <= 0) {
        return;
    }
    const int64_t pitch = width * kFixed16_16One;
    const int64_t dl = leftStep - pitch;
    const int64_t dr = rightStep - pitch;
    // Locals, which the pixel stores cannot alias.
    const RowConstants k = constants;
    int64_t left = walk.left, right = walk.right;
    RowLanes at = walk.at;
    if (PhaseInsideFrame(walk, rows, dl, dr, width)) {
        uint8_t* rowPixels = SpanTarget + walk.row * width;
        uint8_t* const rowsEnd = rowPixels + rows * width;
        // Each row's divisions are issued a row ahead, before the length tests of the row in
        // hand, so that their latency overlaps its pixels (the row after the triangle's last is
        // divided for nothing).
        for (; rowPixels != rowsEnd; rowPixels += width) {
            const int64_t first = left >> 16;
            const RowLanes next = at + step;
            const RowEnds nextEnds = RowEndsAt(next, k);
            DrawSpanFrom(rowPixels + first, static_cast<int32_t>((right >> 16) - first), ends, at,
                         k);
            left += dl;
            right += dr;
            at = next;
            ends = nextEnds;
        }
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t row = walk.row + r;
            const int64_t first = left >> 16;
            const int64_t n = (right >> 16) - first;
            if (row >= 0) {
                uint8_t* rowPixels = SpanTarget + row * width;
                if (first >= 0 && n > 0 && first + n <= width) {
                    DrawSpan(rowPixels + first, static_cast<int32_t>(n), at, k);
                } else {
                    DrawCutRow(rowPixels, first, n, width, at, k);
                }
            }
            left += dl;
            right += dr;
            at += step;
        }
        ends = RowEndsAt(at, k);
    }
    walk = {left, right, at, walk.row + rows};
}

// One phase of a triangle: its rows, the steps of its edges and the left edge's changes.
struct Phase {
    int32_t rows;
    Fixed16_16 leftStep;
    Fixed16_16 rightStep;
    RowLanes step;
};

// A triangle as the filler walks it, in the types of the row loop.
struct TriangleWalk {
    const uint8_t* texture;
    RowLanes perRun;  // changes over 16 pixels
    RowWalk first;    // the top corner's row
    Phase phases[2];
};

// An edge's start within its row, 16.16 with the fraction of one half, from its offset from
// SpanTarget.
int64_t EdgeStart(int32_t offset, int64_t rowStart) {
    return (offset - rowStart) * kFixed16_16One + kFixed16_16Half;
}

// Rows of phase 2 from the y distance of the middle corner to the bottom one.
int32_t SecondPhaseRows(int16_t rowsPhase2) {
    return rowsPhase2 > 0 ? rowsPhase2 + 1 : 0;
}

// The filler proper, inlined into both entries: from SetupPerspective the walk is built in
// registers.
__attribute__((always_inline)) inline void FillTriangle(const TriangleWalk& t) {
    if (t.texture == nullptr) {
        return;
    }
    const RowConstants k = {t.texture, t.perRun};
    RowWalk w = t.first;
    RowEnds ends = RowEndsAt(w.at, k);
    // Both phases by one loop, not unrolled: the row walk is compiled once, and the phases'
    // edges are read from memory rather than shuffled between registers around two copies.
#pragma GCC unroll 1
    for (const Phase& phase : t.phases) {
        DrawPhase(w, ends, phase.rows, phase.leftStep, phase.rightStep, phase.step, k);
    }
}

}  // namespace

void FillPerspective(const PerspectiveSetup& s) {
    const int64_t rowStart = static_cast<int64_t>(s.firstRow) * ScreenWidth;
    const TriangleWalk t = {
        s.texture,
        RowLanes{s.dudx16, s.dvdx16, s.dwdx16, s.dwdx16},
        {EdgeStart(s.leftStart, rowStart), EdgeStart(s.rightStart, rowStart) + kFixed16_16One,
         RowLanes{s.topU, s.topV, s.topW, s.topW}, s.firstRow},
        {{s.rowsPhase1, s.leftStep1, s.rightStep1,
          RowLanes{s.leftDu1, s.leftDv1, s.leftDw1, s.leftDw1}},
         {SecondPhaseRows(s.rowsPhase2), s.leftStep2, s.rightStep2,
          RowLanes{s.leftDu2, s.leftDv2, s.leftDw2, s.leftDw2}}}};
    FillTriangle(t);
}

void SetupPerspective(const ClipVertex* const corners[3]) {
    PerspectiveSetup& s = PerspectiveState;
    const ClipVertex* c0 = corners[0];
    const ClipVertex* c1 = corners[1];
    const ClipVertex* c2 = corners[2];
    int64_t key0 = CornerKey(*c0), key1 = CornerKey(*c1), key2 = CornerKey(*c2);
    CompareExchange(key0, c0, key1, c1);
    CompareExchange(key0, c0, key2, c2);
    CompareExchange(key1, c1, key2, c2);
    const ClipVertex* const c[3] = {c0, c1, c2};
    const int32_t row[3] = {CornerRow(key0), CornerRow(key1), CornerRow(key2)};
    const int32_t col[3] = {CornerColumn(key0), CornerColumn(key1), CornerColumn(key2)};
    if ((row[0] == row[1] && col[0] == col[1]) || (row[1] == row[2] && col[1] == col[2]) ||
        row[0] == row[2]) {
        return;
    }
    // The clipper leaves every row inside the frame; anything else is not drawn.
    if (row[0] < 0 || row[2] >= static_cast<int32_t>(ScreenHeight)) {
        return;
    }
    const int32_t dy01 = row[1] - row[0];
    const int32_t dy12 = row[2] - row[1];

    if (!s.gradientsValid) {
        const float dx1 = static_cast<float>(static_cast<double>(c[1]->x) - c[0]->x);
        const float dy1 = static_cast<float>(static_cast<double>(c[1]->y) - c[0]->y);
        const float dx2 = static_cast<float>(static_cast<double>(c[2]->x) - c[0]->x);
        const float dy2 = static_cast<float>(static_cast<double>(c[2]->y) - c[0]->y);
        const float det =
            static_cast<float>(static_cast<double>(dx1) * dy2 - static_cast<double>(dx2) * dy1);
        if (det == 0.0f) {
            return;
        }
        float inv = static_cast<float>(1.0 / det);
        float scale = static_cast<float>(16.0 * inv);
        // The corner differences of w, u*w and v*w are not stored: they stay exact in double.
        const auto gradients = [&](double d1, double d2, float& perX16, float& perY) {
            perX16 = static_cast<float>((dy2 * d1 - dy1 * d2) * scale);
            perY = static_cast<float>((d2 * dx1 - d1 * dx2) * inv);
        };
        const auto diff = [](float a, float b) { return static_cast<double>(a) - b; };
        gradients(diff(c[1]->z, c[0]->z), diff(c[2]->z, c[0]->z), s.dwdx16, s.dwdy);
        inv = static_cast<float>(inv * 256.0);
        scale = static_cast<float>(scale * 256.0);
        // u*w and v*w in the two lanes of one pair, each lane the arithmetic above.
        const auto texture = [](const ClipVertex* p) { return DoublePair{p->u, p->v}; };
        const DoublePair d1 = texture(c[1]) - texture(c[0]);
        const DoublePair d2 = texture(c[2]) - texture(c[0]);
        const DoublePair perX16 = (dy2 * d1 - dy1 * d2) * scale;
        const DoublePair perY = (d2 * dx1 - d1 * dx2) * inv;
        s.dudx16 = static_cast<float>(perX16[0]);
        s.dvdx16 = static_cast<float>(perX16[1]);
        s.dudy = static_cast<float>(perY[0]);
        s.dvdy = static_cast<float>(perY[1]);
        s.gradientsValid = 1;
        ++PerspectiveGradientSets;
    }
    const RowLanes perRun = {s.dudx16, s.dvdx16, s.dwdx16, s.dwdx16};
    const WideLanes perX16 = __builtin_convertvector(perRun, WideLanes);
    const WideLanes perY =
        __builtin_convertvector(RowLanes{s.dudy, s.dvdy, s.dwdy, s.dwdy}, WideLanes);

    const auto sub = [](int32_t a, int32_t b) { return CpuSub32(a, b); };
    const int32_t x0 = col[0];
    const int32_t dxTo1 = sub(col[1], x0);
    const int32_t dxTo2 = sub(col[2], x0);
    const int32_t dx12 = sub(dxTo2, dxTo1);
    const int32_t dy = dy01 + dy12;
    const int16_t firstRow = static_cast<int16_t>(row[0]);
    const int64_t rowStart = static_cast<int64_t>(firstRow) * ScreenWidth;
    const int32_t rowOffset = static_cast<int32_t>(RowOffsets[row[0]]);
    const int32_t longStep = EdgeStep(static_cast<double>(dxTo2) * Reciprocal(dy));
    const int64_t start = EdgeStart(CpuAdd32(x0, rowOffset), rowStart);
    const int16_t rowsPhase1 = static_cast<int16_t>(dy12 == 0 ? dy01 + 1 : dy01);
    const int16_t rowsPhase2 = static_cast<int16_t>(dy12);
    // The long edge on both sides to begin with; its changes only where it is the left one.
    TriangleWalk t;
    t.texture = s.texture;
    t.perRun = perRun;
    t.first.left = start;
    t.first.right = start + kFixed16_16One;
    t.first.at = RowLanes{static_cast<float>(256.0 * c[0]->u), static_cast<float>(256.0 * c[0]->v),
                          c[0]->z, c[0]->z};
    t.first.row = firstRow;
    t.phases[0] = {rowsPhase1, longStep, longStep, RowLanes{}};
    t.phases[1] = {SecondPhaseRows(rowsPhase2), longStep, longStep, RowLanes{}};
    Phase& p1 = t.phases[0];
    Phase& p2 = t.phases[1];
    if (dy01 != 0) {
        const int32_t step01 = EdgeStep(static_cast<double>(dxTo1) * Reciprocal(dy01));
        if (longStep < step01) {
            p1.step = p2.step = EdgeChange(dxTo2, dy, perX16, perY);
            p1.rightStep = step01;
            if (dy12 != 0) {
                p2.rightStep = EdgeStep(static_cast<double>(dx12) / dy12);
            }
        } else {
            // The long edge is the right one in both phases (phase 2 draws nothing when dy12
            // is 0), so its changes are never read.
            p1.leftStep = step01;
            p1.step = EdgeChange(dxTo1, dy01, perX16, perY);
            if (dy12 != 0) {
                p2.leftStep = EdgeStep(static_cast<double>(dx12) * Reciprocal(dy12));
                p2.step = EdgeChange(dx12, dy12, perX16, perY);
            }
        }
    } else {
        // Flat top: corner 1 is the right end of the first row.
        p1.step = p2.step = EdgeChange(dxTo2, dy, perX16, perY);
        t.first.right = EdgeStart(CpuAdd32(col[1], rowOffset), rowStart) + kFixed16_16One;
        p2.rightStep = EdgeStep(static_cast<double>(dx12) / dy12);
    }
    FillTriangle(t);
}
