// Arithmetic shared by the two span fillers: the rounding conversions, divisions that never
// divide by zero, and the 8.8 texel walk along one span.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/cpu.h"
#include "raster/fixed.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Round to nearest (ties to even) and convert with the x86 meaning: NaN or out of range gives
// INT32_MIN. One instruction where the processor has it.
inline int32_t RoundToInt32(double value) {
#if defined(DRUML_NATIVE_SSE2)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    return CpuTruncToInt32(std::nearbyint(value));
#endif
}

// a / b with the IEEE result, without ever dividing by zero.
inline double SafeDivide(double a, double b) {
    if (b != 0.0) {
        return a / b;
    }
    if (a != a || a == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double inf = std::numeric_limits<double>::infinity();
    return (std::signbit(a) != std::signbit(b)) ? -inf : inf;
}

// trunc(n / rows) for |n| <= 2^31 and 0 <= rows < kRowReciprocals (0 rows give 0), exactly as
// the integer division, by a multiplication: the factor is the double just above 1 / rows, so a
// whole quotient is never undershot, and a fraction's distance from the next integer (at least
// 1 / rows) dwarfs the product's error (at most 2^-20). No division, no test for zero rows.
constexpr int32_t kRowReciprocals = 1024;  // as many as a frame has rows (SpanRowOffsets)

struct RowReciprocalTable {
    double above[kRowReciprocals];
};

constexpr RowReciprocalTable MakeRowReciprocals() {
    RowReciprocalTable table{};
    for (int32_t rows = 1; rows < kRowReciprocals; ++rows) {
        // The builtin, as the web build's C++ library has no std::bit_cast.
        const uint64_t bits = __builtin_bit_cast(uint64_t, 1.0 / rows);
        table.above[rows] = __builtin_bit_cast(double, bits + 1);
    }
    return table;
}

inline constexpr RowReciprocalTable kRowReciprocal = MakeRowReciprocals();

inline int32_t DivideByRows(int32_t n, int32_t rows) {
    return static_cast<int32_t>(static_cast<double>(n) * kRowReciprocal.above[rows]);
}

// U / W and V / W at one texture point, rounded to the nearest integer (ties to even) when
// taken. A zero W gives infinities or NaN, which round to INT32_MIN; one division serves both
// coordinates where the processor has it.
struct TexelQuotients {
#if defined(__SSE2__)
    __m128d uv;
#else
    double u, v;
#endif
};

inline TexelQuotients DivideTexel(float uw, float vw, float w) {
#if defined(__SSE2__)
    return {_mm_div_pd(_mm_setr_pd(uw, vw), _mm_set1_pd(w))};
#else
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {w != 0.0f ? static_cast<double>(uw) / w : nan,
            w != 0.0f ? static_cast<double>(vw) / w : nan};
#endif
}

inline void RoundTexel(const TexelQuotients& q, int32_t& u, int32_t& v) {
#if defined(__SSE2__)
    const __m128i rounded = CpuRoundPdToEpi32(q.uv);
    u = _mm_cvtsi128_si32(rounded);
    v = _mm_cvtsi128_si32(_mm_shuffle_epi32(rounded, 1));
#else
    u = RoundToInt32(q.u);
    v = RoundToInt32(q.v);
#endif
}

// u*w*256, v*w*256 and w of a perspective row in lanes 0, 1 and 2, and w again in lane 3: one
// vector addition steps them all, each lane doing the float addition of one value, and the
// upper half is the divisor pair as it stands.
typedef float RowLanes __attribute__((vector_size(16)));

inline TexelQuotients DivideTexel(RowLanes at) {
#if defined(__SSE2__)
    // The divisor pair by pshufd, which takes a source apart from its destination (movhlps would
    // need a copy first).
    const __m128 lanes = reinterpret_cast<__m128>(at);
    const __m128 divisors = _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(lanes), 0xEE));
    return {_mm_div_pd(_mm_cvtps_pd(lanes), _mm_cvtps_pd(divisors))};
#else
    return DivideTexel(at[0], at[1], at[2]);
#endif
}

// Pixel k of dst[0 .. n) gets the texel at column ((u + k du) >> 8), row ((v + k dv) >> 8), all
// modulo 256: the plain walk, one pixel at a time. The fastest for the few pixels of a short
// span, and the reference the vector walks are checked against.
inline void WalkTexelsScalar(uint8_t* dst, const uint8_t* texture, int32_t n, Fixed8_8 u,
                             Fixed8_8 v, Fixed8_8 du, Fixed8_8 dv) {
    for (int32_t k = 0; k < n; ++k) {
        dst[k] = texture[TexelOffset(u, v)];
        u = static_cast<Fixed8_8>(u + du);
        v = static_cast<Fixed8_8>(v + dv);
    }
}

#if defined(__SSE2__)
// Four pixels' (u, v) pairs in 16-bit lanes, which wrap exactly as 8.8 coordinates modulo 256
// texels do. The texel offset v_int * 256 + u_int of each pixel is one multiply-add of the
// integer parts.
struct TexelWalk {
    __m128i at;    // u, v of pixels k .. k + 3
    __m128i step;  // 4 du, 4 dv
};

inline TexelWalk StartTexelWalk(Fixed8_8 u, Fixed8_8 v, Fixed8_8 du, Fixed8_8 dv) {
    const __m128i start = _mm_set1_epi32(static_cast<int32_t>(u | (uint32_t{v} << 16)));
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(du | (uint32_t{dv} << 16)));
    const __m128i ramp = _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3);
    return {_mm_add_epi16(start, _mm_mullo_epi16(step, ramp)), _mm_slli_epi16(step, 2)};
}

inline __m128i TexelOffsets(const TexelWalk& walk) {
    return _mm_madd_epi16(_mm_srli_epi16(walk.at, 8), _mm_set1_epi32(1 | (256 << 16)));
}

#if defined(__wasm_simd128__)
// The browser's compiler adds the texture to every offset taken out of a vector; added in the
// vector, once for four pixels, the lanes are the texels' addresses.
static_assert(sizeof(uintptr_t) == sizeof(int32_t), "a 32-bit lane holds an address");

inline __m128i TexelAddresses(const uint8_t* texture, __m128i offsets) {
    return _mm_add_epi32(
        offsets, _mm_set1_epi32(static_cast<int32_t>(reinterpret_cast<uintptr_t>(texture))));
}

inline uint8_t TexelAt(uint32_t address) {
    return *reinterpret_cast<const uint8_t*>(uintptr_t{address});
}

template <int Lane>
inline const void* TexelPointer(__m128i addresses) {
    return reinterpret_cast<const void*>(
        uintptr_t{static_cast<uint32_t>(wasm_i32x4_extract_lane((v128_t)addresses, Lane))});
}

// The four texels into bytes First .. First + 3 of pixels: each load goes straight into its
// lane, so that a group of pixels is one store instead of one a pixel.
template <int First>
inline v128_t GatherFour(v128_t pixels, __m128i addresses) {
    pixels = wasm_v128_load8_lane(TexelPointer<0>(addresses), pixels, First);
    pixels = wasm_v128_load8_lane(TexelPointer<1>(addresses), pixels, First + 1);
    pixels = wasm_v128_load8_lane(TexelPointer<2>(addresses), pixels, First + 2);
    return wasm_v128_load8_lane(TexelPointer<3>(addresses), pixels, First + 3);
}
#endif

inline void WalkFour(uint8_t* dst, const uint8_t* texture, TexelWalk& walk) {
#if defined(__wasm_simd128__)
    const v128_t pixels =
        GatherFour<0>(wasm_i32x4_splat(0), TexelAddresses(texture, TexelOffsets(walk)));
    wasm_v128_store32_lane(dst, pixels, 0);
#else
    const __m128i at = TexelOffsets(walk);
    dst[0] = texture[_mm_extract_epi16(at, 0)];
    dst[1] = texture[_mm_extract_epi16(at, 2)];
    dst[2] = texture[_mm_extract_epi16(at, 4)];
    dst[3] = texture[_mm_extract_epi16(at, 6)];
#endif
    walk.at = _mm_add_epi16(walk.at, walk.step);
}

// One end of a perspective run, rounded: u and v as 32-bit integers in lanes 0 and 1.
struct RunEnd {
    __m128i uv;
};

inline RunEnd RoundRunEnd(const TexelQuotients& q) {
    return {CpuRoundPdToEpi32(q.uv)};
}

// A 16-pixel run from its exact ends: its start (u, v) and per-pixel step (du, dv) in every
// 32-bit lane, the steps by a shift of the ends' differences (u's from the 32-bit difference,
// v's from the signed 16-bit one).
struct RunSteps {
    __m128i start;
    __m128i step;
};

inline RunSteps RunStepsOf(const RunEnd& from, const RunEnd& to) {
    const __m128i diff = _mm_sub_epi32(to.uv, from.uv);
    const __m128i du = _mm_srai_epi32(diff, 4);
    const __m128i dv = _mm_srli_si128(_mm_srai_epi16(diff, 4), 4);
    return {_mm_shuffle_epi32(_mm_shufflelo_epi16(from.uv, _MM_SHUFFLE(2, 0, 2, 0)), 0),
            _mm_shuffle_epi32(_mm_unpacklo_epi16(du, dv), 0)};
}

// The walk of the run's pixels from first on, four at a time.
inline TexelWalk RunWalkAt(const RunSteps& run, int32_t first) {
    const __m128i ramp = _mm_add_epi16(_mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3),
                                       _mm_set1_epi16(static_cast<int16_t>(first)));
    return {_mm_add_epi16(run.start, _mm_mullo_epi16(run.step, ramp)), _mm_slli_epi16(run.step, 2)};
}

// The last run of a perspective row, 1 to 16 pixels. Groups of four from the left, then one
// group placed to end at pixel n - 1, which overlaps the group before it and writes the same
// texels again: no pixel is walked alone and no branch depends on n modulo 4. One to three
// pixels write pixels 0, n / 2 and n - 1 from the first group's offsets, by index.
__attribute__((always_inline)) inline void WalkLastRunOf(uint8_t* dst, const uint8_t* texture,
                                                         int32_t n, const RunSteps& run) {
    TexelWalk walk = RunWalkAt(run, 0);
    if (n < 4) {
        alignas(16) uint32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), TexelOffsets(walk));
        dst[0] = texture[at[0]];
        dst[n / 2] = texture[at[n / 2]];
        dst[n - 1] = texture[at[n - 1]];
        return;
    }
    for (int32_t k = 0; k + 4 < n; k += 4) {
        WalkFour(dst + k, texture, walk);
    }
    TexelWalk last = RunWalkAt(run, n - 4);
    WalkFour(dst + (n - 4), texture, last);
}

// The same from the run's two rounded ends.
__attribute__((always_inline)) inline void WalkLastRun(uint8_t* dst, const uint8_t* texture,
                                                       int32_t n, const RunEnd& from,
                                                       const RunEnd& to) {
    WalkLastRunOf(dst, texture, n, RunStepsOf(from, to));
}

// A row of one to eight pixels, last = 0 .. 7, with no branch on its length within each half:
// the texel offsets of pixels 0 .. 7 are put aside; up to four pixels are written at 0,
// last / 2, (last + 1) / 2 and last, five to eight as pixels 0 .. 3 and last - 3 .. last. Each
// store writes a pixel of the row with its own texel, some twice; nothing past the row.
__attribute__((always_inline)) inline void WalkUpToEight(uint8_t* dst, const uint8_t* texture,
                                                         uint32_t last, const TexelWalk& walk) {
    alignas(16) uint32_t at[8];
#if defined(__wasm_simd128__)
    // Addresses rather than offsets (TexelAddresses).
    const auto offsets = [&](const TexelWalk& w) {
        return TexelAddresses(texture, TexelOffsets(w));
    };
    const auto put = [&](uint32_t k) { dst[k] = TexelAt(at[k]); };
#else
    const auto offsets = [](const TexelWalk& w) { return TexelOffsets(w); };
    // Unsigned positions, which index without a sign extension.
    const auto put = [&](uint32_t k) { dst[k] = texture[at[k]]; };
#endif
    _mm_store_si128(reinterpret_cast<__m128i*>(at), offsets(walk));
    if (last < 4) {
        put(0);
        put(last >> 1);
        put((last + 1) >> 1);
        put(last);
        return;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 4),
                    offsets(TexelWalk{_mm_add_epi16(walk.at, walk.step), walk.step}));
    put(0);
    put(1);
    put(2);
    put(3);
    put(last - 3);
    put(last - 2);
    put(last - 1);
    put(last);
}

inline void WalkUpToEight(uint8_t* dst, const uint8_t* texture, int32_t last, Fixed8_8 u,
                          Fixed8_8 v, Fixed8_8 du, Fixed8_8 dv) {
    WalkUpToEight(dst, texture, static_cast<uint32_t>(last), StartTexelWalk(u, v, du, dv));
}

// The texel of a one-pixel row, at its rounded left end.
inline uint8_t TexelAtRunEnd(const uint8_t* texture, const RunEnd& end) {
    const __m128i uv = _mm_shufflelo_epi16(end.uv, _MM_SHUFFLE(2, 0, 2, 0));
    return texture[_mm_cvtsi128_si32(
        _mm_madd_epi16(_mm_srli_epi16(uv, 8), _mm_set1_epi32(1 | (256 << 16))))];
}

// The same from the steps of the run it starts.
inline uint8_t TexelAtRunStart(const uint8_t* texture, const RunSteps& run) {
    return texture[_mm_cvtsi128_si32(
        _mm_madd_epi16(_mm_srli_epi16(run.start, 8), _mm_set1_epi32(1 | (256 << 16))))];
}

// Any count, four pixels at a time.
inline void WalkByFour(uint8_t* dst, const uint8_t* texture, int32_t n, TexelWalk walk) {
    for (; n >= 4; n -= 4, dst += 4) {
        WalkFour(dst, texture, walk);
    }
    if (n > 0) {
        const __m128i at = TexelOffsets(walk);
        dst[0] = texture[_mm_extract_epi16(at, 0)];
        if (n > 1) {
            dst[1] = texture[_mm_extract_epi16(at, 2)];
        }
        if (n > 2) {
            dst[2] = texture[_mm_extract_epi16(at, 4)];
        }
    }
}

inline void WalkByFour(uint8_t* dst, const uint8_t* texture, int32_t n, Fixed8_8 u, Fixed8_8 v,
                       Fixed8_8 du, Fixed8_8 dv) {
    WalkByFour(dst, texture, n, StartTexelWalk(u, v, du, dv));
}

// The same walk for exactly 16 pixels, the perspective filler's run. Always inlined: the filler
// is large enough that the compiler would otherwise call it, once per run.
__attribute__((always_inline)) inline void WalkSixteen(uint8_t* dst, const uint8_t* texture,
                                                       TexelWalk walk) {
#if defined(__wasm_simd128__)
    const auto next = [&] {
        const __m128i at = TexelAddresses(texture, TexelOffsets(walk));
        walk.at = _mm_add_epi16(walk.at, walk.step);
        return at;
    };
    const v128_t left = GatherFour<4>(GatherFour<0>(wasm_i32x4_splat(0), next()), next());
    wasm_v128_store64_lane(dst, left, 0);
    const v128_t right = GatherFour<4>(GatherFour<0>(wasm_i32x4_splat(0), next()), next());
    wasm_v128_store64_lane(dst + 8, right, 0);
#else
    WalkFour(dst, texture, walk);
    WalkFour(dst + 4, texture, walk);
    WalkFour(dst + 8, texture, walk);
    WalkFour(dst + 12, texture, walk);
#endif
}

inline void WalkSixteen(uint8_t* dst, const uint8_t* texture, Fixed8_8 u, Fixed8_8 v, Fixed8_8 du,
                        Fixed8_8 dv) {
    WalkSixteen(dst, texture, StartTexelWalk(u, v, du, dv));
}
#else
struct RunEnd {
    int32_t u, v;
};

inline RunEnd RoundRunEnd(const TexelQuotients& q) {
    RunEnd end;
    RoundTexel(q, end.u, end.v);
    return end;
}

struct TexelWalk {
    Fixed8_8 u, v, du, dv;
};

// A run's start and steps are its walk here.
using RunSteps = TexelWalk;

inline RunSteps RunStepsOf(const RunEnd& from, const RunEnd& to) {
    const uint32_t du = static_cast<uint32_t>(to.u) - static_cast<uint32_t>(from.u);
    const uint32_t dv = static_cast<uint32_t>(to.v) - static_cast<uint32_t>(from.v);
    return {static_cast<Fixed8_8>(from.u), static_cast<Fixed8_8>(from.v),
            static_cast<Fixed8_8>(static_cast<int32_t>(du) >> 4),
            static_cast<Fixed8_8>(static_cast<int16_t>(static_cast<uint16_t>(dv)) >> 4)};
}

inline TexelWalk RunWalkAt(const RunSteps& run, int32_t first) {
    const auto k = static_cast<uint32_t>(first);
    return {static_cast<Fixed8_8>(run.u + k * run.du), static_cast<Fixed8_8>(run.v + k * run.dv),
            run.du, run.dv};
}

inline void WalkLastRunOf(uint8_t* dst, const uint8_t* texture, int32_t n, const RunSteps& run) {
    WalkTexelsScalar(dst, texture, n, run.u, run.v, run.du, run.dv);
}

inline void WalkLastRun(uint8_t* dst, const uint8_t* texture, int32_t n, const RunEnd& from,
                        const RunEnd& to) {
    WalkLastRunOf(dst, texture, n, RunStepsOf(from, to));
}

inline uint8_t TexelAtRunEnd(const uint8_t* texture, const RunEnd& end) {
    return texture[TexelOffset(static_cast<Fixed8_8>(end.u), static_cast<Fixed8_8>(end.v))];
}

inline uint8_t TexelAtRunStart(const uint8_t* texture, const RunSteps& run) {
    return texture[TexelOffset(run.u, run.v)];
}

inline void WalkByFour(uint8_t* dst, const uint8_t* texture, int32_t n, TexelWalk walk) {
    WalkTexelsScalar(dst, texture, n, walk.u, walk.v, walk.du, walk.dv);
}

inline void WalkSixteen(uint8_t* dst, const uint8_t* texture, TexelWalk walk) {
    WalkTexelsScalar(dst, texture, 16, walk.u, walk.v, walk.du, walk.dv);
}

inline void WalkUpToEight(uint8_t* dst, const uint8_t* texture, int32_t last, Fixed8_8 u,
                          Fixed8_8 v, Fixed8_8 du, Fixed8_8 dv) {
    WalkTexelsScalar(dst, texture, last + 1, u, v, du, dv);
}

inline void WalkByFour(uint8_t* dst, const uint8_t* texture, int32_t n, Fixed8_8 u, Fixed8_8 v,
                       Fixed8_8 du, Fixed8_8 dv) {
    WalkTexelsScalar(dst, texture, n, u, v, du, dv);
}

inline void WalkSixteen(uint8_t* dst, const uint8_t* texture, Fixed8_8 u, Fixed8_8 v, Fixed8_8 du,
                        Fixed8_8 dv) {
    WalkTexelsScalar(dst, texture, 16, u, v, du, dv);
}
#endif

// Long spans: eight pixels' u and v in two vectors of 16-bit lanes, the texel offset formed as
// (v & 0xFF00) | (u >> 8). Cheaper per pixel than the four-pixel walk, dearer to start.
typedef uint16_t TexelLanes __attribute__((vector_size(16)));

inline TexelLanes BroadcastLanes(uint16_t value) {
    return TexelLanes{value, value, value, value, value, value, value, value};
}

inline void WalkLongSpan(uint8_t* dst, const uint8_t* texture, int32_t n, uint16_t u, uint16_t v,
                         uint16_t du, uint16_t dv) {
    const TexelLanes ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    TexelLanes lu = BroadcastLanes(u) + ramp * BroadcastLanes(du);
    TexelLanes lv = BroadcastLanes(v) + ramp * BroadcastLanes(dv);
    const TexelLanes stepU = BroadcastLanes(static_cast<uint16_t>(du << 3));
    const TexelLanes stepV = BroadcastLanes(static_cast<uint16_t>(dv << 3));
    const TexelLanes rowMask = BroadcastLanes(0xFF00);
    for (; n >= 8; n -= 8) {
        const TexelLanes at = (lv & rowMask) | (lu >> 8);
#if defined(__wasm_simd128__) && defined(__SSE2__)
        // Addresses, four to a vector (TexelAddresses).
        const __m128i low =
            TexelAddresses(texture, (__m128i)wasm_u32x4_extend_low_u16x8((v128_t)at));
        const __m128i high =
            TexelAddresses(texture, (__m128i)wasm_u32x4_extend_high_u16x8((v128_t)at));
        wasm_v128_store64_lane(dst, GatherFour<4>(GatherFour<0>(wasm_i32x4_splat(0), low), high),
                               0);
#else
        dst[0] = texture[at[0]];
        dst[1] = texture[at[1]];
        dst[2] = texture[at[2]];
        dst[3] = texture[at[3]];
        dst[4] = texture[at[4]];
        dst[5] = texture[at[5]];
        dst[6] = texture[at[6]];
        dst[7] = texture[at[7]];
#endif
        dst += 8;
        lu += stepU;
        lv += stepV;
    }
    if (n > 0) {
        const TexelLanes at = (lv & rowMask) | (lu >> 8);
        for (int32_t k = 0; k < n; ++k) {
            dst[k] = texture[at[k]];
        }
    }
}

// Where the long walk's start-up pays for itself.
constexpr int32_t kLongSpanPixels = 16;

// Always inlined: the affine filler's rows are short, and a call would cost more than the walk.
__attribute__((always_inline)) inline void WalkSpan(uint8_t* dst, const uint8_t* texture, int32_t n,
                                                    Fixed8_8 u, Fixed8_8 v, Fixed8_8 du,
                                                    Fixed8_8 dv) {
    if (n < 4) {
        WalkTexelsScalar(dst, texture, n, u, v, du, dv);
    } else if (n < kLongSpanPixels) {
        WalkByFour(dst, texture, n, u, v, du, dv);
    } else {
        WalkLongSpan(dst, texture, n, u, v, du, dv);
    }
}
