// Float-to-integer conversion with the meaning the x86 instructions give it: truncate towards
// zero; NaN or a value outside the target range gives the "integer indefinite" (the most
// negative value). Every such conversion in the demo goes through here, so no input can reach
// a C++ conversion whose result is undefined.
#pragma once
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Where the SSE2 intrinsics are native. The browser build compiles them too, but its header
// converts floats lane by lane through a library call; there the conversions below take wasm's
// own instructions instead, with the same results.
#if defined(__SSE2__) && !defined(__wasm__)
#define DRUML_NATIVE_SSE2 1
#endif

inline int32_t CpuTruncToInt32(double value) {
#if defined(DRUML_NATIVE_SSE2)
    return _mm_cvttsd_si32(_mm_set_sd(value));  // the instruction itself, indefinite included
#else
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
#endif
}

#if defined(__SSE2__)
// The packed conversions with the x86 meaning (cvtpd2dq, cvttpd2dq, cvttps2dq): a lane that is
// NaN or out of range after rounding gives INT32_MIN; the two-lane forms zero the upper lanes.
#if defined(__wasm_simd128__)
// wasm's conversions saturate, and the browser's compiler spends several instructions on each to
// do so; the forms below keep its work short. A lane that saturates towards INT32_MIN is already
// the indefinite; one compare, false for NaN, finds the others.
inline __m128i CpuIndefiniteWhere64(v128_t converted, v128_t inRange) {
    const v128_t mask = wasm_i32x4_shuffle(inRange, wasm_i32x4_splat(-1), 0, 2, 4, 5);
    return (__m128i)wasm_v128_bitselect(converted, wasm_i32x4_splat(INT32_MIN), mask);
}

// Rounded by adding 1.5 * 2^52: the sum's unit is 1, so the addition itself rounds to nearest
// (ties to even) and the integer is in the low 32 bits, for every value that rounds into range.
inline __m128i CpuRoundPdToEpi32(__m128d a) {
    const v128_t inRange = wasm_v128_and(wasm_f64x2_ge((v128_t)a, wasm_f64x2_splat(-2147483648.5)),
                                         wasm_f64x2_lt((v128_t)a, wasm_f64x2_splat(2147483647.5)));
    const v128_t sum = wasm_f64x2_add((v128_t)a, wasm_f64x2_splat(6755399441055744.0));
    const v128_t chosen = wasm_v128_bitselect(sum, wasm_i64x2_splat(INT32_MIN), inRange);
    return (__m128i)wasm_i32x4_shuffle(chosen, wasm_i32x4_splat(0), 0, 2, 4, 4);
}

inline __m128i CpuTruncPdToEpi32(__m128d a) {
    return CpuIndefiniteWhere64(wasm_i32x4_trunc_sat_f64x2_zero((v128_t)a),
                                wasm_f64x2_lt((v128_t)a, wasm_f64x2_splat(2147483648.0)));
}

inline __m128i CpuTruncPsToEpi32(__m128 a) {
    return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4((v128_t)a),
                                        wasm_i32x4_splat(INT32_MIN),
                                        wasm_f32x4_lt((v128_t)a, wasm_f32x4_splat(2147483648.0f)));
}
#else
inline __m128i CpuRoundPdToEpi32(__m128d a) {
    return _mm_cvtpd_epi32(a);
}
inline __m128i CpuTruncPdToEpi32(__m128d a) {
    return _mm_cvttpd_epi32(a);
}
inline __m128i CpuTruncPsToEpi32(__m128 a) {
    return _mm_cvttps_epi32(a);
}
#endif
#endif

// Through the 32-bit conversion: a value that truncates outside the 16-bit range (or gives the
// 32-bit indefinite) is exactly one outside (-32769, 32768).
inline int16_t CpuTruncToInt16(double value) {
    const int32_t wide = CpuTruncToInt32(value);
    if (static_cast<uint32_t>(wide) + 32768u > 65535u) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(wide);
}

// 32-bit wrapping arithmetic, done in unsigned.
inline int32_t CpuAdd32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t CpuSub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t CpuMul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
