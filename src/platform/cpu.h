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

inline int32_t CpuTruncToInt32(double value) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(value));  // the instruction itself, indefinite included
#else
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
#endif
}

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
