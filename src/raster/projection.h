// The draw pass's projection: each vertex projected once a frame into Vertex::screen, with
// exactly the operations of the clipper's own projection, and classed so that a face learns
// from its corners' stamps alone whether it can go straight to the emission.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/display.h"
#include "raster/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A screenStamp is the key of one frame and texture path (ProjectionFrame::key) with two class
// bits. Stamps of earlier frames never equal a later key: the frame count does not wrap.
constexpr uint64_t kScreenProjected = 1;  // every coordinate beyond the near plane; screen set
constexpr uint64_t kScreenInside = 2;     // projected, and inside the frame for both edge stages
constexpr uint64_t kScreenClassBits = kScreenProjected | kScreenInside;
constexpr uint64_t kScreenPerspective = 4;  // the path bit of a key

// What every projection of a frame shares, taken once when the frame begins; pairs for x and y.
struct alignas(16) ProjectionFrame {
    // ProjScaleX and -ProjScaleY: y * (-s) is (-y) * s to the bit (a product's sign is the
    // signs' exclusive or, its magnitude the same), so the y lane does the x lane's operations.
    double scale[2];
    double centre[2];  // ScreenCentreX, ScreenCentreY
    float limit[2];    // ScreenWidth, ScreenHeight: where the edge stages' far sides begin
    uint64_t key[2];   // by texture path, perspective second; class bits clear
};

extern ProjectionFrame Projection;

constexpr double kScreenRoundingOffset = 0.5;

// The projection of a vertex for one texture path, with its stamp. A vertex wholly beyond the
// near plane gets what the clipper's projection makes of a copied corner: w = 1/z rounded to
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
    const __m128d xy =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.x))));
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
    // Inside the frame for both edge stages, in both lanes; a NaN is not.
    const __m128 limit =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame.limit)));
    const __m128 in = _mm_and_ps(_mm_cmpge_ps(s, _mm_setzero_ps()), _mm_cmplt_ps(s, limit));
    const bool inside = (_mm_movemask_ps(in) & 3) == 3;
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
    // Inside the frame for both edge stages; a NaN is not.
    const bool inside =
        out.x >= 0.0f && out.x < frame.limit[0] && out.y >= 0.0f && out.y < frame.limit[1];
#endif
    vertex.screenStamp = frame.key[Perspective] | kScreenProjected | (inside ? kScreenInside : 0);
}
