// Prints the float-to-integer conversions of platform/cpu.h for values at every edge (NaN,
// infinities, the ends of the 32-bit range, halves, the nearest doubles to each side of a
// rounding edge, values beyond the reach of rounding by addition). Built natively, it prints what
// the x86 instructions give; built for the browser, what the wasm forms give: the two outputs must
// be the same text.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "platform/cpu.h"

namespace {

const double kValues[] = {0.0,
                          -0.0,
                          0.5,
                          1.5,
                          2.5,
                          -0.5,
                          -1.5,
                          -2.5,
                          0.49999999999999994,
                          1.0000001,
                          -7.75,
                          123456.5,
                          2147483647.0,
                          2147483647.4,
                          2147483647.5,
                          2147483647.9,
                          2147483648.0,
                          -2147483648.0,
                          -2147483648.4,
                          -2147483648.5,
                          -2147483648.9,
                          -2147483649.0,
                          2147483647.4999998,
                          -2147483648.5000005,
                          -2147483649.5,
                          0.5000000000000001,
                          4503599627370495.5,
                          6755399441055744.0,
                          -6755399441055745.0,
                          2147483520.0,
                          -2147483904.0,
                          1e10,
                          -1e10,
                          1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

}  // namespace

int main() {
    for (const double a : kValues) {
        for (const double b : {a, -a, 3.25}) {
            const __m128d pair = _mm_setr_pd(a, b);
            const float fa = static_cast<float>(a);
            const __m128 quad = _mm_setr_ps(fa, -fa, static_cast<float>(b), 2147483520.0f);
            alignas(16) int32_t r[4], t[4], f[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(r), CpuRoundPdToEpi32(pair));
            _mm_store_si128(reinterpret_cast<__m128i*>(t), CpuTruncPdToEpi32(pair));
            _mm_store_si128(reinterpret_cast<__m128i*>(f), CpuTruncPsToEpi32(quad));
            uint64_t bitsA,
                bitsB;  // the inputs by their bits: printf writes subnormals differently
            std::memcpy(&bitsA, &a, sizeof a);
            std::memcpy(&bitsB, &b, sizeof b);
            std::printf("%016" PRIx64 " %016" PRIx64 ": round %" PRId32 " %" PRId32 " %" PRId32
                        " %" PRId32 ", trunc %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                        ", float %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 ", scalar %" PRId32
                        "\n",
                        bitsA, bitsB, r[0], r[1], r[2], r[3], t[0], t[1], t[2], t[3], f[0], f[1],
                        f[2], f[3], CpuTruncToInt32(a));
        }
    }
    return 0;
}
