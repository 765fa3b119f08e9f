// The clip pipeline of one face: near plane, left/right edges, top/bottom edges, emission.
// Both texture paths share it; they differ in the projection, in how an edge intersection
// carries the texture coordinates, and in the emission.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "display/display.h"
#include "platform/cpu.h"
#include "raster/fill_common.h"
#include "raster/projection.h"
#include "raster/raster.h"
#include "raster/stages.h"

ScreenTriangle AffineTriangle;
PerspectiveSetup PerspectiveState;
void (*ObserveEmission)(const ClipVertex* const corners[3], int level) = nullptr;
void (*ObserveAffineFill)(const ScreenTriangle& triangle) = nullptr;

namespace {

constexpr double kRoundingOffset = 0.5;

// (a, b, c) by [z0 < z1][second test][third test]; the second test is z0 > z2 when z0 < z1,
// else z0 < z2; the third is z1 > z2. Where the second test decides, both third entries agree.
constexpr int kNearOrder[2][2][2][3] = {
    {{{1, 2, 0}, {2, 1, 0}}, {{1, 0, 2}, {1, 0, 2}}},
    {{{0, 1, 2}, {0, 2, 1}}, {{2, 0, 1}, {2, 0, 1}}},
};

// Outcodes against one pair of screen edges.
constexpr int kInside = 0;
constexpr int kLow = 1;
constexpr int kHigh = 2;

// b + (a - b) t for a position. Where t lies in [0, 1] the result stays between the corners,
// as the exact value does. The clamp only acts when a - b is inexact in double (magnitudes more
// than 2^29 apart), and then moves the value towards the exact one.
__attribute__((always_inline)) inline float Between(double b, double a, float t) {
    const float value = static_cast<float>(b + (a - b) * t);
    if (t >= 0.0f && t <= 1.0f) {
        return std::clamp(value, static_cast<float>(std::min(a, b)),
                          static_cast<float>(std::max(a, b)));
    }
    return value;
}

// x and y are computed lane for lane alike, so that the compiler pairs them in one register:
// cy - y * sy * w is written as (-y) * sy * w + cy, which IEEE arithmetic gives the same bits
// (negation is exact and commutes with the products; a - b is a + (-b)).
template <bool Perspective>
__attribute__((always_inline)) inline void ProjectVertex(ClipVertex& p) {
    const float w = static_cast<float>(SafeDivide(1.0, p.z));
    const double x = p.x, y = -static_cast<double>(p.y);
    p.z = w;
    p.x = static_cast<float>(x * DrawnFrame.projScaleX * w + ScreenCentreX + kRoundingOffset);
    p.y = static_cast<float>(y * DrawnFrame.projScaleY * w + ScreenCentreY + kRoundingOffset);
    if constexpr (Perspective) {
        p.u = static_cast<float>(static_cast<double>(p.u) * w);
        p.v = static_cast<float>(static_cast<double>(p.v) * w);
    }
}

template <bool Perspective>
void ClipTriangle(const ClipVertex* const corners[3], int level);

// The point where the edge from b to a crosses the clip line; every input is read before the
// result exists, so it may replace either endpoint.
template <bool Perspective, bool Vertical>
ClipVertex EdgeIntersect(const ClipVertex& a, const ClipVertex& b, float line) {
    const double as = Vertical ? a.y : a.x;
    const double bs = Vertical ? b.y : b.x;
    const double ao = Vertical ? a.x : a.y;
    const double bo = Vertical ? b.x : b.y;
    // The corners lie on different sides of the line, so the denominator is never zero.
    const float t = static_cast<float>((line - bs) / (as - bs));
    ClipVertex out;
    const float other = Between(bo, ao, t);
    out.z = static_cast<float>(b.z + (static_cast<double>(a.z) - b.z) * t);
    if constexpr (Perspective) {
        out.u = static_cast<float>(b.u + (static_cast<double>(a.u) - b.u) * t);
        out.v = static_cast<float>(b.v + (static_cast<double>(a.v) - b.v) * t);
    } else {
        // u*w and v*w are linear on the screen; divide by the new point's w again.
        const float auw = static_cast<float>(static_cast<double>(a.u) * a.z);
        const float avw = static_cast<float>(static_cast<double>(a.v) * a.z);
        const float buw = static_cast<float>(static_cast<double>(b.u) * b.z);
        const float bvw = static_cast<float>(static_cast<double>(b.v) * b.z);
        const float invW = static_cast<float>(SafeDivide(1.0, out.z));
        out.u = static_cast<float>((buw + (static_cast<double>(auw) - buw) * t) * invW);
        out.v = static_cast<float>((bvw + (static_cast<double>(avw) - bvw) * t) * invW);
    }
    if constexpr (Vertical) {
        out.x = other;
        out.y = line;
    } else {
        out.x = line;
        out.y = other;
    }
    return out;
}

// Clips against the left and right (or top and bottom) edges. Split-off triangles are drawn at
// the next level before the remaining one goes on. Returns false when the triangle is gone.
template <bool Perspective, bool Vertical>
bool EdgeStage(const ClipVertex* corner[3], ClipVertex record[4]) {
    const int nextLevel = Vertical ? 3 : 2;
    const float limit = static_cast<float>(Vertical ? ScreenHeight : ScreenWidth);
    const float lines[3] = {0.0f, 0.0f, static_cast<float>(static_cast<double>(limit) - 0.5)};
    int code[3];
    int count = 0;
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        const float s = Vertical ? corner[i]->y : corner[i]->x;
        if (s != s) {
            return false;  // a NaN corner is inside nothing
        }
        code[i] = s < 0.0f ? kLow : (s >= limit ? kHigh : kInside);
        count += code[i] != kInside;
        sum += code[i];
    }
    if (count == 0) {
        return true;
    }
    if (count == 3 || (count == 2 && sum != 3)) {
        if (code[0] == code[1] && code[1] == code[2]) {
            return false;
        }
        int a = 0, b = 1, c = 2;
        if (code[0] == code[1]) {
            a = 2, b = 0, c = 1;
        } else if (code[0] == code[2]) {
            a = 1, b = 0, c = 2;
        }
        const float line = lines[code[b]];
        record[b] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[b], line);
        record[c] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[c], line);
        corner[b] = &record[b];
        corner[c] = &record[c];
        if (count == 2) {
            return true;
        }
        code[b] = code[c] = kInside;  // a is still outside, on the other side
    } else if (count == 2) {
        // One corner beyond each edge: clip the first, draw the split-off, then clip the other.
        int a = 1, b = 0, c = 2;
        if (code[0] != kInside) {
            a = 0;
            b = code[1] == kInside ? 1 : 2;
            c = code[1] == kInside ? 2 : 1;
        }
        const float line = lines[code[a]];
        record[3] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[b], line);
        record[a] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[c], line);
        corner[a] = &record[a];
        const ClipVertex* const split[3] = {&record[3], &record[a], corner[b]};
        ClipTriangle<Perspective>(split, nextLevel);
        code[a] = kInside;
    }
    int a = 0;
    while (code[a] == kInside) {
        ++a;
    }
    const int b = a == 0 ? 1 : 0;
    const int c = a == 2 ? 1 : 2;
    const float line = lines[code[a]];
    record[3] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[b], line);
    record[a] = EdgeIntersect<Perspective, Vertical>(*corner[a], *corner[c], line);
    corner[a] = &record[a];
    const ClipVertex* const split[3] = {&record[3], &record[a], corner[b]};
    ClipTriangle<Perspective>(split, nextLevel);
    return true;
}

// A corner beyond the near plane, projected: its projection made by the draw pass where there is
// one (the same bits), else a copy projected into record.
template <bool Perspective>
const ClipVertex* ProjectedCorner(const ClipVertex* corner, const ClipVertex* screen,
                                  ClipVertex& record) {
    if (screen != nullptr) {
        return screen;
    }
    record = *corner;
    ProjectVertex<Perspective>(record);
    return &record;
}

// Level 0 only. Returns false when nothing of the face lies beyond the near plane. screen, where
// given, holds each corner's projection or nullptr.
template <bool Perspective>
bool NearStage(const ClipVertex* corner[3], ClipVertex record[4],
               const ClipVertex* const screen[3] = nullptr) {
    const ClipVertex* const none[3] = {nullptr, nullptr, nullptr};
    const ClipVertex* const* const projected = screen != nullptr ? screen : none;
    const float z0 = corner[0]->z, z1 = corner[1]->z, z2 = corner[2]->z;
    if (z0 != z0 || z1 != z1 || z2 != z2) {
        return false;
    }
    if (z0 >= NearPlaneZ && z1 >= NearPlaneZ && z2 >= NearPlaneZ) {
        for (int i = 0; i < 3; ++i) {
            record[i] = *corner[i];
            ProjectVertex<Perspective>(record[i]);
            corner[i] = &record[i];
        }
        return true;
    }
    int order[3];
    NearCornerOrder(z0, z1, z2, order);
    const int a = order[0], b = order[1], c = order[2];
    if (corner[c]->z <= NearPlaneZ) {
        return false;
    }
    if (corner[b]->z < NearPlaneZ) {
        // Only c is in front: one triangle, the new points in the slots of a and b.
        record[b] = NearIntersect(*corner[c], *corner[b]);
        record[a] = NearIntersect(*corner[c], *corner[a]);
        ProjectVertex<Perspective>(record[a]);
        ProjectVertex<Perspective>(record[b]);
        corner[c] = ProjectedCorner<Perspective>(corner[c], projected[c], record[c]);
        corner[a] = &record[a];
        corner[b] = &record[b];
        return true;
    }
    // Only a is behind: the quadrilateral b, P, Q, c is split along b-Q; (b, P, Q) first.
    record[3] = NearIntersect(*corner[a], *corner[b]);
    record[a] = NearIntersect(*corner[a], *corner[c]);
    const ClipVertex* const front =
        ProjectedCorner<Perspective>(corner[b], projected[b], record[b]);
    ProjectVertex<Perspective>(record[3]);
    ProjectVertex<Perspective>(record[a]);
    const ClipVertex* const split[3] = {front, &record[3], &record[a]};
    ClipTriangle<Perspective>(split, 1);
    corner[c] = ProjectedCorner<Perspective>(corner[c], projected[c], record[c]);
    corner[a] = &record[a];
    corner[b] = front;
    return true;
}

// A NaN corner is never inside anything: such a triangle is dropped.
bool HasNaNCorner(const ClipVertex* const corner[3]) {
    for (int i = 0; i < 3; ++i) {
        if (corner[i]->x != corner[i]->x || corner[i]->y != corner[i]->y) {
            return true;
        }
    }
    return false;
}

void FillScreenTriangle();

// Each corner converted alone, with the row test and the re-clip of any triangle. The rare way:
// kept out of line so that the common one needs no registers saved.
__attribute__((noinline)) void EmitAffineCorners(const ClipVertex* const corner[3]) {
    for (int i = 0; i < 3; ++i) {
        ScreenVertex& out = AffineTriangle.corner[i];
        out.x = CpuTruncToInt16(corner[i]->x);
        out.y = CpuTruncToInt16(corner[i]->y);
        out.u = CpuTruncToInt16(corner[i]->u + kRoundingOffset);
        out.v = CpuTruncToInt16(corner[i]->v + kRoundingOffset);
        // The vertical stage leaves every row inside the frame; a row outside would mean the
        // frame changed under us.
        if (out.y < 0 || static_cast<uint32_t>(out.y) >= ScreenHeight) {
            return;
        }
    }
    ReclipHorizontal();
}

#if defined(__SSE2__)
// Out of line, so that the triangles of a run without an observer need no registers saved.
__attribute__((noinline)) void ObserveAndFillInFrame() {
    ObserveAffineFill(AffineTriangle);
    FillAffineInFrame(AffineTriangle);
}

// The common triangle, every corner inside the frame: its conversions in vector lanes (each the
// scalar truncation), the frame tests on the results, and the corners stored for the fill
// without the re-clip, which would find nothing to do. Returns false, having stored nothing, for
// any other triangle.
inline bool StoreInsideFrame(const ClipVertex* const corner[3]) {
    const auto pair = [](const float& first) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&first)));
    };
    const __m128d half = _mm_set1_pd(kRoundingOffset);
    const auto texel = [&](const ClipVertex& p) {
        return CpuTruncPdToEpi32(_mm_add_pd(_mm_cvtps_pd(pair(p.u)), half));
    };
    const __m128i xy01 = CpuTruncPsToEpi32(_mm_movelh_ps(pair(corner[0]->x), pair(corner[1]->x)));
    const __m128i xy2 = CpuTruncPsToEpi32(pair(corner[2]->x));
    const __m128i uv01 = _mm_unpacklo_epi64(texel(*corner[0]), texel(*corner[1]));
    const __m128i uv2 = texel(*corner[2]);
    // Columns and rows as x0, y0, x1, y1, x2, y2, 0, 0 in 16-bit lanes, saturated: a negative or
    // indefinite one stays negative, one past the 16-bit range stays past every limit. So one
    // test of each lane against [0, limit) is the test of the 32-bit results. Columns past the
    // affine filler's pitch, which it would refuse, take the other way.
    const __m128i xy = _mm_packs_epi32(xy01, xy2);
    // The frame's width and height, saturated into 16 bits the same way (a size past 32767 only
    // sends more triangles the other way), the width no more than the pitch.
    const __m128i frame =
        _mm_packs_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(ScreenWidth)),
                                           _mm_cvtsi32_si128(static_cast<int32_t>(ScreenHeight))),
                        _mm_setzero_si128());
    const __m128i limits = _mm_shuffle_epi32(
        _mm_min_epi16(frame, _mm_setr_epi16(AffineRowPitch, INT16_MAX, 0, 0, 0, 0, 0, 0)),
        _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i inside =
        _mm_and_si128(_mm_cmpgt_epi16(xy, _mm_set1_epi16(-1)), _mm_cmpgt_epi16(limits, xy));
    // Texels in the 16-bit range, so that packing them changes nothing.
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i wide = _mm_or_si128(_mm_add_epi32(uv01, bias), _mm_add_epi32(uv2, bias));
    const __m128i texelsFit = _mm_cmpeq_epi32(_mm_srli_epi32(wide, 16), _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_and_si128(inside, texelsFit)) != 0xFFFF) {
        return false;
    }
    const __m128i uv = _mm_packs_epi32(uv01, uv2);  // u0, v0, u1, v1, u2, v2, 0, 0
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&AffineTriangle.corner[0]),
                     _mm_unpacklo_epi32(xy, uv));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&AffineTriangle.corner[2]),
                     _mm_unpackhi_epi32(xy, uv));
    return true;
}
#endif

// Not inlined into the draw loops, so that either way ends in a jump to its fill rather than a
// call that returns here to be tested.
__attribute__((noinline)) void EmitAffine(const ClipVertex* const corner[3]) {
#if defined(__SSE2__)
    if (StoreInsideFrame(corner)) {
        if (ObserveAffineFill != nullptr) {
            ObserveAndFillInFrame();
            return;
        }
        FillAffineInFrame(AffineTriangle);
        return;
    }
#endif
    EmitAffineCorners(corner);
}

// The emission of a triangle without NaN corners, after the test observer (if any) has seen it.
template <bool Perspective>
void Emit(const ClipVertex* const corner[3], int level) {
    if (ObserveEmission != nullptr) {
        ObserveEmission(corner, level);
    }
    if constexpr (Perspective) {
        SetupPerspective(corner);
    } else {
        EmitAffine(corner);
    }
}

// A projected corner inside the frame for both edge stages (false for a NaN).
inline bool InsideFrame(const ClipVertex& p) {
    return p.x >= 0.0f && p.x < static_cast<float>(ScreenWidth) && p.y >= 0.0f &&
           p.y < static_cast<float>(ScreenHeight);
}

// 1 for a corner left of column 0, 2 for one at or right of the width; 0 inside and for a NaN.
inline unsigned BeyondSide(const ClipVertex& p) {
    return (p.x < 0.0f ? 1u : 0u) | (p.x >= static_cast<float>(ScreenWidth) ? 2u : 0u);
}

// The column where ProjectVertex puts a point of the near plane with camera-space x. Every
// operation rounds monotonically, so for x between two corners' the column lies between theirs
// (or is NaN).
inline float NearPlaneColumn(float x) {
    const float w = static_cast<float>(SafeDivide(1.0, NearPlaneZ));
    return static_cast<float>(static_cast<double>(x) * DrawnFrame.projScaleX * w + ScreenCentreX +
                              kRoundingOffset);
}

// BeyondSide of a projected vertex, from its stamp.
inline unsigned StampSide(uint64_t stamp) {
    constexpr int kLeft = kScreenOutcodeShift, kRight = kScreenOutcodeShift + 2;
    return static_cast<unsigned>(((stamp >> kLeft) & 1) | ((stamp >> (kRight - 1)) & 2));
}

// A face cut by the near plane whose pieces would all lie beyond one side edge, so that the
// horizontal stage (or the early drop before it) would drop every one. The pieces' corners are
// the projected corners beyond the plane and the points where the edges cross it, each between
// its edge's two corners, so projected between their columns at the plane's depth (a piece with
// a NaN column is dropped as well). Hence: every corner's column at the plane's depth and the
// projected column of each corner beyond the plane lie beyond the same side. Not the rows: the
// horizontal stage cuts at width - 0.5 and, for a corner in the last half column, carries the
// new corners' rows past its own, so a piece above the frame may leave one inside it.
inline bool NearPiecesBesideFrame(const Vertex* const vertex[3]) {
    unsigned side = 3;
    for (int i = 0; i < 3; ++i) {
        const uint64_t stamp = vertex[i]->screenStamp;
        const unsigned projected = (stamp & kScreenProjected) != 0 ? StampSide(stamp) : 3;
        const float column = NearPlaneColumn(vertex[i]->cameraPosition.x);
        side &= projected &
                ((column < 0.0f ? 1u : 0u) | (column >= static_cast<float>(ScreenWidth) ? 2u : 0u));
    }
    return side != 0;
}

// The edge stages of the level and the emission, for projected corners. A triangle with every
// corner inside the frame passes both stages unchanged, so it goes straight to the emission.
// One with every corner beyond the same side edge is what the horizontal stage would drop whole;
// most pieces of a face cut by the near plane are such, so they are dropped before the stage.
// Only the perspective path, which meets most such faces, tests it: on the affine path the
// larger function costs its emission more than the test saves.
template <bool Perspective>
void ClipProjected(const ClipVertex* corner[3], ClipVertex record[4], int level) {
    const bool inside =
        InsideFrame(*corner[0]) && InsideFrame(*corner[1]) && InsideFrame(*corner[2]);
    if (!inside) {
        if (level <= 1) {
            if (Perspective &&
                (BeyondSide(*corner[0]) & BeyondSide(*corner[1]) & BeyondSide(*corner[2])) != 0) {
                return;
            }
            if (!EdgeStage<Perspective, false>(corner, record)) {
                return;
            }
        }
        if (level <= 2 && !EdgeStage<Perspective, true>(corner, record)) {
            return;
        }
        if (HasNaNCorner(corner)) {
            return;
        }
    }
    Emit<Perspective>(corner, level);
}

template <bool Perspective>
void ClipTriangle(const ClipVertex* const corners[3], int level) {
    ClipVertex record[4];
    const ClipVertex* corner[3] = {corners[0], corners[1], corners[2]};
    if (level == 0 && !NearStage<Perspective>(corner, record)) {
        return;
    }
    ClipProjected<Perspective>(corner, record, level);
}

void LoadCorner(const Vertex& vertex, ClipVertex& out) {
    out.x = vertex.cameraPosition.x;
    out.y = vertex.cameraPosition.y;
    out.z = vertex.cameraPosition.z;
    out.u = vertex.u;
    out.v = vertex.v;
}

// Level 0 of either path: the face's corners, read only.
template <bool Perspective>
void DrawFace(const Face& face) {
    if (face.texture == nullptr || face.a == nullptr || face.b == nullptr || face.c == nullptr) {
        return;
    }
    // The face's corners are copied, so the common face (every corner beyond the near plane)
    // is projected where it lies, as the near stage would have projected its copies.
    ClipVertex in[4];
    LoadCorner(*face.a, in[0]);
    LoadCorner(*face.b, in[1]);
    LoadCorner(*face.c, in[2]);
    if (in[0].z >= NearPlaneZ && in[1].z >= NearPlaneZ && in[2].z >= NearPlaneZ) {
        for (int i = 0; i < 3; ++i) {
            ProjectVertex<Perspective>(in[i]);
        }
        const ClipVertex* corner[3] = {&in[0], &in[1], &in[2]};
        ClipProjected<Perspective>(corner, in, 0);
        return;
    }
    const ClipVertex* const corners[3] = {&in[0], &in[1], &in[2]};
    ClipTriangle<Perspective>(corners, 0);
}

// The draw pass's face whose corners are not all fresh and inside the frame: stale records are
// projected; then a face wholly beyond the near plane is dropped when its corners lie beyond one
// edge of the frame (the edge stages would leave nothing of it) or takes the screen stages from
// its records, and any other is clipped from its camera-space corners.
template <bool Perspective>
__attribute__((noinline)) void DrawStaleOrClippedFace(const Face& face) {
    Vertex* const vertex[3] = {face.a, face.b, face.c};
    const uint64_t key = DrawnFrame.projection.key[Perspective];
    for (Vertex* v : vertex) {
        if ((v->screenStamp & ~kScreenFindings) != key) {
            ProjectToScreen<Perspective>(*v, DrawnFrame.projection);
        }
    }
    const uint64_t common =
        vertex[0]->screenStamp & vertex[1]->screenStamp & vertex[2]->screenStamp;
    if ((common & kScreenProjected) != 0) {
        if ((common & kScreenOutcodes) != 0 &&
            EdgeStagesDropWhole(common, vertex[0]->screen, vertex[1]->screen, vertex[2]->screen)) {
            return;
        }
        const ClipVertex* corner[3] = {&vertex[0]->screen, &vertex[1]->screen, &vertex[2]->screen};
        ClipVertex record[4];
        ClipProjected<Perspective>(corner, record, 0);
        return;
    }
    if (NearPiecesBesideFrame(vertex)) {
        return;
    }
    // The near stage clips from the camera-space corners and takes the corners beyond the plane
    // as the pass projected them.
    ClipVertex in[3];
    const ClipVertex* screen[3];
    for (int i = 0; i < 3; ++i) {
        LoadCorner(*vertex[i], in[i]);
        screen[i] = (vertex[i]->screenStamp & kScreenProjected) != 0 ? &vertex[i]->screen : nullptr;
    }
    const ClipVertex* corner[3] = {&in[0], &in[1], &in[2]};
    ClipVertex record[4];
    if (NearStage<Perspective>(corner, record, screen)) {
        ClipProjected<Perspective>(corner, record, 0);
    }
}

// Level 0 of the draw pass. Three corners projected this frame for this path and inside the
// frame pass every stage unchanged: the stamps alone send the face to the emission. They are
// compared in one test, as the outcome follows the data: one branch on it is mispredicted less
// often than three.
template <bool Perspective>
inline void DrawProjectedFace(const Face& face, uint64_t inside) {
    if (((face.a->screenStamp ^ inside) | (face.b->screenStamp ^ inside) |
         (face.c->screenStamp ^ inside)) == 0) {
        const ClipVertex* const corner[3] = {&face.a->screen, &face.b->screen, &face.c->screen};
        Emit<Perspective>(corner, 0);
        return;
    }
    DrawStaleOrClippedFace<Perspective>(face);
}

// A new corner on the edge from a towards b at column x; t lies in [0, 1], so every result
// stays between the two corners' values.
ScreenVertex ColumnPoint(const ScreenVertex& a, const ScreenVertex& b, int32_t x) {
    const float t = static_cast<float>(static_cast<double>(a.x - x) / (a.x - b.x));
    ScreenVertex out;
    out.x = static_cast<int16_t>(x);
    out.y = static_cast<int16_t>(a.y + CpuTruncToInt32(static_cast<double>(b.y - a.y) * t));
    out.u = static_cast<int16_t>(a.u + CpuTruncToInt32(static_cast<double>(b.u - a.u) * t));
    out.v = static_cast<int16_t>(a.v + CpuTruncToInt32(static_cast<double>(b.v - a.v) * t));
    return out;
}

void FillScreenTriangle() {
    if (ObserveAffineFill != nullptr) {
        ObserveAffineFill(AffineTriangle);
    }
    FillAffine(AffineTriangle);
}

}  // namespace

void NearCornerOrder(float z0, float z1, float z2, int order[3]) {
    const bool first = z0 < z1;
    const bool second = first ? z0 > z2 : z0 < z2;
    const bool third = z1 > z2;
    for (int i = 0; i < 3; ++i) {
        order[i] = kNearOrder[first][second][third][i];
    }
}

ClipVertex NearIntersect(const ClipVertex& a, const ClipVertex& b) {
    const float t = static_cast<float>((NearPlaneZ - static_cast<double>(b.z)) /
                                       (static_cast<double>(a.z) - b.z));
    ClipVertex out;
    out.x = Between(b.x, a.x, t);
    out.y = Between(b.y, a.y, t);
    out.z = NearPlaneZ;
    out.u = static_cast<float>(b.u + (static_cast<double>(a.u) - b.u) * t);
    out.v = static_cast<float>(b.v + (static_cast<double>(a.v) - b.v) * t);
    return out;
}

void ProjectVertexAffine(ClipVertex& p) {
    ProjectVertex<false>(p);
}

void ProjectVertexPerspective(ClipVertex& p) {
    ProjectVertex<true>(p);
}

void ClipTriangleAffine(const ClipVertex* const corners[3], int level) {
    ClipTriangle<false>(corners, level);
}

void ClipTrianglePerspective(const ClipVertex* const corners[3], int level) {
    ClipTriangle<true>(corners, level);
}

void ReclipHorizontal() {
    ScreenVertex* corner = AffineTriangle.corner;
    const int32_t width = static_cast<int32_t>(ScreenWidth);
    const int32_t columns[3] = {0, 0, width - 1};
    int side[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        side[i] = corner[i].x < 0 ? kLow : (corner[i].x >= width ? kHigh : kInside);
        count += side[i] != kInside;
    }
    if (count == 0) {
        FillScreenTriangle();
        return;
    }
    if (side[0] == side[1] && side[1] == side[2]) {
        return;
    }
    const bool bothSides = (side[0] | side[1] | side[2]) == (kLow | kHigh);
    if (!bothSides || count == 3) {
        int a = 0, b = 1, c = 2;
        if (side[0] == side[1]) {
            a = 2, b = 0, c = 1;
        } else if (side[0] == side[2]) {
            a = 1, b = 0, c = 2;
        }
        if (side[a] == kInside || count == 3) {
            // The pair b, c is outside on one side: move both onto its column.
            const int32_t x = columns[side[b]];
            const ScreenVertex p = ColumnPoint(corner[a], corner[b], x);
            const ScreenVertex q = ColumnPoint(corner[a], corner[c], x);
            corner[b] = p;
            corner[c] = q;
            if (count == 2) {
                FillScreenTriangle();
                return;
            }
        }
        // a alone is outside: the rest is a quadrilateral, filled as two triangles.
        const int32_t x = columns[side[a]];
        const ScreenVertex p = ColumnPoint(corner[a], corner[b], x);
        const ScreenVertex q = ColumnPoint(corner[a], corner[c], x);
        corner[a] = p;
        FillScreenTriangle();
        corner[b] = q;
        FillScreenTriangle();
        return;
    }
    // One corner left, one inside, one right: the pentagon as three triangles.
    int left = 0, right = 0, in = 0;
    for (int i = 0; i < 3; ++i) {
        (side[i] == kLow ? left : side[i] == kHigh ? right : in) = i;
    }
    const ScreenVertex p1 = ColumnPoint(corner[left], corner[in], 0);
    const ScreenVertex p2 = ColumnPoint(corner[left], corner[right], 0);
    const ScreenVertex p3 = ColumnPoint(corner[right], corner[in], width - 1);
    const ScreenVertex p4 = ColumnPoint(corner[right], corner[left], width - 1);
    corner[left] = p1;
    corner[right] = p3;
    FillScreenTriangle();
    corner[in] = p4;
    FillScreenTriangle();
    corner[right] = p2;
    FillScreenTriangle();
}

void BeginAffineFace(uint8_t* texture) {
    AffineTriangle.texture = texture;
}

void BeginPerspectiveFace(uint8_t* texture) {
    PerspectiveState.texture = texture;
    PerspectiveState.gradientsValid = 0;
}

void DrawAffineFace(const Face& face) {
    BeginAffineFace(face.texture);
    DrawFace<false>(face);
}

void DrawPerspectiveFace(const Face& face) {
    BeginPerspectiveFace(face.texture);
    DrawFace<true>(face);
}

namespace {

// The faces come in depth order, not memory order, so each face and its corners' stamps are
// loads the processor cannot foresee, and the fills between them leave it no room to run far
// ahead. The loop reads the vertex pointers of the face this many places on and asks for their
// stamps (and for the line of the face's flags and texture), so that they have arrived when the
// face is drawn.
constexpr uint32_t kPrefetchDistance = 4;

// The address as an integer, so that a null vertex pointer is never offset (a prefetch of any
// address is harmless).
inline void Prefetch(uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address));
}

inline void PrefetchStamp(const Vertex* vertex) {
    Prefetch(reinterpret_cast<uintptr_t>(vertex) + offsetof(Vertex, screen));
}

inline void PrefetchFace(const Face& face) {
    Prefetch(reinterpret_cast<uintptr_t>(&face.texture));
    PrefetchStamp(face.a);
    PrefetchStamp(face.b);
    PrefetchStamp(face.c);
}

inline void DrawListedFace(const Face& face, uint64_t affineInside, uint64_t perspectiveInside) {
    if (face.texture == nullptr) {
        return;  // a material without a picture has nothing to paint
    }
    if ((face.flags & RENDER_PERSPECTIVE) != 0) {
        BeginPerspectiveFace(face.texture);
        DrawProjectedFace<true>(face, perspectiveInside);
    } else if ((face.flags & RENDER_AFFINE) != 0) {
        BeginAffineFace(face.texture);
        DrawProjectedFace<false>(face, affineInside);
    }
}

}  // namespace

void DrawProjectedFaces(Face* const* list, uint32_t count) {
    const uint64_t affineInside = DrawnFrame.projection.key[0] | kScreenProjected | kScreenInside;
    const uint64_t perspectiveInside =
        DrawnFrame.projection.key[1] | kScreenProjected | kScreenInside;
    uint32_t i = count;
    while (i > kPrefetchDistance) {
        --i;
        PrefetchFace(*list[i - kPrefetchDistance]);
        DrawListedFace(*list[i], affineInside, perspectiveInside);
    }
    while (i > 0) {
        --i;
        DrawListedFace(*list[i], affineInside, perspectiveInside);
    }
}
