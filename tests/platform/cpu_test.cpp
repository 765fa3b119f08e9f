// Float-to-integer conversions with the x86 meaning: truncation, and the indefinite value for
// NaN and anything outside the target range, right at the edges of the range too.
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CpuTrunc, EdgesOfBothRanges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int32_t as32;
        int16_t as16;
    };
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.9, 0, 0},
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {32767.99, 32767, 32767},
        {32768.0, 32768, INT16_MIN},
        {-32768.99, -32768, -32768},
        {-32769.0, -32769, INT16_MIN},
        {65535.5, 65535, INT16_MIN},
        {-65536.0, -65536, INT16_MIN},
        {2147483647.99, INT32_MAX, INT16_MIN},
        {2147483648.0, INT32_MIN, INT16_MIN},
        {-2147483648.99, INT32_MIN, INT16_MIN},
        {-2147483649.0, INT32_MIN, INT16_MIN},
        {4294967296.0 + 5.0, INT32_MIN, INT16_MIN},
        {inf, INT32_MIN, INT16_MIN},
        {-inf, INT32_MIN, INT16_MIN},
        {nan, INT32_MIN, INT16_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CpuTruncToInt32(c.value), c.as32) << c.value;
        EXPECT_EQ(CpuTruncToInt16(c.value), c.as16) << c.value;
    }
}

}  // namespace
