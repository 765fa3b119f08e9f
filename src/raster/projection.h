// The draw pass's projection: each vertex projected once a frame into Vertex::screen, with
// exactly the operations of the clipper's own projection, and classed so that a face learns
// from its corners' stamps alone whether it goes straight to the emission, lies wholly beyond
// one edge of the frame, or needs the clip stages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/display.h"
#include "raster/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A screenStamp is the key of one frame and texture path (ProjectionFrame::key, raster.h) with what
// the projection found. Stamps of earlier frames never equal a later key: the frame count does not
// wrap.
constexpr uint64_t kScreenProjected = 1;  // z >= NearPlaneZ (so not NaN): screen is set
constexpr uint64_t kScreenInside = 2;     // projected, and inside the frame for both edge stages
// Outcodes of a projected vertex: beyond the left (x < 0), top (y < 0), right (x >= width) or
// bottom (y >= height) edge. A NaN lies beyond none and inside nothing.
constexpr int kScreenOutcodeShift = 2;
constexpr uint64_t kScreenOutcodes = uint64_t{15} << kScreenOutcodeShift;
constexpr uint64_t kScreenFindings = kScreenProjected | kScreenInside | kScreenOutcodes;
// The outcodes of the left and right edges.
constexpr uint64_t kScreenSideOutcodes = uint64_t{5} << kScreenOutcodeShift;

// Whether the edge stages leave nothing of a face whose projected corners share the outcodes
// `common` (not zero), so it may be dropped unclipped. Beyond a side edge they never do. Beyond
// the top or bottom edge they do unless a corner lies in the last half column: the side stage
// cuts at width - 0.5 but clips only corners at or past the width, so from such a corner it
// extrapolates the new corners' rows past their edge's own, which may bring a piece of the face
// back into the frame.
inline bool EdgeStagesDropWhole(uint64_t common, const ClipVertex& a, const ClipVertex& b,
                                const ClipVertex& c) {
    if ((common & kScreenSideOutcodes) != 0) {
        return true;
    }
    const float lastHalf = static_cast<float>(static_cast<double>(ScreenWidth) - 0.5);
    const float width = static_cast<float>(ScreenWidth);
    const auto inLastHalf = [&](const ClipVertex& p) { return p.x >= lastHalf && p.x < width; };
    return !(inLastHalf(a) || inLastHalf(b) || inLastHalf(c));
}

constexpr uint64_t kScreenPerspective = 64;  // the path bit of a key
constexpr int kScreenFrameShift = 7;

// The findings of a projected vertex from two masks of its x, y, x, y against 0, 0, width,
// height: bits 0-3 where the coordinate is less (x < 0, y < 0, x < width, y < height), bits 4-7
// where it is not less and no NaN; a NaN coordinate sets neither bit of its lane.
constexpr uint8_t ScreenFindings(uint32_t masks) {
    const uint32_t less = masks & 15, notLess = masks >> 4;
    const uint32_t outcodes = (less & 3) | (notLess & 12);
    const bool inside = ((notLess & 3) | (less & 12)) == 15;
    return static_cast<uint8_t>(kScreenProjected | (inside ? kScreenInside : 0) |
                                outcodes << kScreenOutcodeShift);
}

struct ScreenFindingsTable {
    uint8_t entry[256];
    constexpr ScreenFindingsTable() : entry() {
        for (uint32_t i = 0; i < 256; ++i) {
            entry[i] = ScreenFindings(i);
        }
    }
    constexpr uint8_t operator[](uint32_t i) const { return entry[i]; }
};

inline constexpr ScreenFindingsTable kScreenFindingsByMasks;

constexpr double kScreenRoundingOffset = 0.5;

// The projection of a vertex for one texture path, with its stamp. A vertex with z >= NearPlaneZ
// gets what the clipper's projection makes of a copied corner: w = 1/z rounded to
// float, x = x * ProjScaleX * w + ScreenCentreX + 0.5, y = (-y) * ProjScaleY * w +
// ScreenCentreY + 0.5, and on the perspective path u*w, v*w, each evaluated in double as
// written and rounded once. Any other (a NaN depth too) only gets its stamp: its faces are
// clipped from the camera-space corners. With SSE2, x and y go side by side in one register,
// and so do u and v.
template <bool Perspective>
inline void ProjectToScreen(Vertex& vertex, const ProjectionFrame& frame) {
    const Vec3& p = vertex.cameraPosition;
    if (!(p.z >= NearPlaneZ)) {
        vertex.screenStamp = frame.key[Perspective];
        return;
    }
    const float w = static_cast<float>(1.0 / static_cast<double>(p.z));
    ClipVertex& out = vertex.screen;
    out.z = w;
#if defined(__SSE2__)
    static_assert(offsetof(Vec3, y) == offsetof(Vec3, x) + sizeof(float));
    static_assert(offsetof(Vertex, v) == offsetof(Vertex, u) + sizeof(float));
    static_assert(offsetof(ClipVertex, y) == offsetof(ClipVertex, x) + sizeof(float));
    static_assert(offsetof(ClipVertex, v) == offsetof(ClipVertex, u) + sizeof(float));
    const __m128d wide = _mm_set1_pd(w);
#if defined(__wasm_simd128__)
    // By two loads: the caller has just stored x and y one by one, and the browser's compiler
    // leaves the 8-byte load waiting on two stores, which the processor cannot forward to it.
    const __m128d xy = (__m128d)wasm_f64x2_make(p.x, p.y);
#else
    const __m128d xy =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.x))));
#endif
    const __m128d screen =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(xy, _mm_load_pd(frame.scale)), wide),
                              _mm_load_pd(frame.centre)),
                   _mm_set1_pd(kScreenRoundingOffset));
    const __m128 s = _mm_cvtpd_ps(screen);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out.x), _mm_castps_si128(s));
    const __m128i uv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&vertex.u));
    if constexpr (Perspective) {
        const __m128 uvw = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_castsi128_ps(uv)), wide));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out.u), _mm_castps_si128(uvw));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out.u), uv);
    }
    // x, y, x, y against the frame's sides: x < 0, y < 0, x < width, y < height in one mask
    // and x >= 0, y >= 0, x >= width, y >= height in the other; a NaN is in neither.
    const __m128 twice = _mm_movelh_ps(s, s);
    const __m128 edges = _mm_load_ps(frame.edges);
    const uint32_t less = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(twice, edges)));
    const uint32_t notLess = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(twice, edges)));
    vertex.screenStamp = frame.key[Perspective] | kScreenFindingsByMasks[less | notLess << 4];
#else
    const double wide = w;
    out.x =
        static_cast<float>(p.x * frame.scale[0] * wide + frame.centre[0] + kScreenRoundingOffset);
    out.y =
        static_cast<float>(p.y * frame.scale[1] * wide + frame.centre[1] + kScreenRoundingOffset);
    if constexpr (Perspective) {
        out.u = static_cast<float>(vertex.u * wide);
        out.v = static_cast<float>(vertex.v * wide);
    } else {
        out.u = vertex.u;
        out.v = vertex.v;
    }
    const float width = frame.edges[2], height = frame.edges[3];
    const uint32_t less = (out.x < 0.0f ? 1u : 0u) | (out.y < 0.0f ? 2u : 0u) |
                          (out.x < width ? 4u : 0u) | (out.y < height ? 8u : 0u);
    const uint32_t notLess = (out.x >= 0.0f ? 1u : 0u) | (out.y >= 0.0f ? 2u : 0u) |
                             (out.x >= width ? 4u : 0u) | (out.y >= height ? 8u : 0u);
    vertex.screenStamp = frame.key[Perspective] | kScreenFindingsByMasks[less | notLess << 4];
#endif
}
