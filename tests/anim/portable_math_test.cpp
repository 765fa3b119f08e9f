// The portable sin / cos / tan / atan2 / asin: within one unit in the last place of this
// machine's C library over the ranges the renderer uses and beyond, and exact where IEEE
// arithmetic says what the answer is (zeros, infinities, NaN, the quadrants of atan2).
#include "anim/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Distance in representable doubles between a and b (0 for two NaNs).
uint64_t UlpDistance(double a, double b) {
    // Two NaNs may differ in sign or payload bits, so they are matched here and not by their
    // integer images. A quiet NaN against a number goes on to the bit comparison and comes out
    // hugely distant.
    if (std::isnan(a) && std::isnan(b)) {
        return 0;
    }
    // Maps a double to an integer that rises with its value, so neighbours differ by 1.
    // Non-negative bit patterns already rise in order; negative ones run backwards and are
    // mirrored: the smallest negative denormal, INT64_MIN + 1, becomes -1, and -0.0 becomes 0, the
    // same as +0.0.
    auto key = [](double d) {
        int64_t i;
        std::memcpy(&i, &d, sizeof i);
        return i < 0 ? static_cast<int64_t>(INT64_MIN) - i : i;
    };
    const int64_t ka = key(a), kb = key(b);
    // Subtracts as unsigned because the gap between keys of opposite sign can exceed INT64_MAX, as
    // from -infinity to +infinity, and signed overflow is undefined.
    return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                   : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

// A deterministic spread of arguments over [lo, hi].
double Sample(uint32_t i, uint32_t n, double lo, double hi) {
    // Takes the middle of the i-th of n equal cells, so the ends are left out: n = 4 over [0, 1]
    // gives 0.125, 0.375, 0.625 and 0.875.
    return lo + (hi - lo) * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

TEST(PortableMath, WithinOneUlpOfTheCLibrary) {
    struct Range {
        const char* what;
        double (*mine)(double);
        double (*libc)(double);
        double lo, hi;
    };
    // The lambdas pick the double overload of each C library function. The far ranges reach about
    // 955000 quarter turns and so strain the argument reduction; the range near pi/2 straddles the
    // pole, where tan jumps from large positive to large negative values.
    const Range ranges[] = {
        {"sin", PortableSin, [](double x) { return std::sin(x); }, -50.0, 50.0},
        {"sin near 0", PortableSin, [](double x) { return std::sin(x); }, -1e-6, 1e-6},
        {"sin far", PortableSin, [](double x) { return std::sin(x); }, 1e5, 1.5e6},
        {"cos", PortableCos, [](double x) { return std::cos(x); }, -50.0, 50.0},
        {"cos far", PortableCos, [](double x) { return std::cos(x); }, -1.5e6, -1e5},
        {"tan", PortableTan, [](double x) { return std::tan(x); }, -10.0, 10.0},
        {"tan near pi/2", PortableTan, [](double x) { return std::tan(x); }, 1.5707, 1.5709},
        {"asin", PortableAsin, [](double x) { return std::asin(x); }, -1.0, 1.0},
        {"asin near 1", PortableAsin, [](double x) { return std::asin(x); }, 0.999999, 1.0},
    };
    constexpr uint32_t kCount = 200000;
    for (const Range& r : ranges) {
        uint64_t worst = 0;
        double worstAt = 0;
        for (uint32_t i = 0; i < kCount; ++i) {
            const double x = Sample(i, kCount, r.lo, r.hi);
            const uint64_t d = UlpDistance(r.mine(x), r.libc(x));
            // Keeps the first argument with the largest error, so a bad range gives one failure
            // that names it instead of thousands.
            if (d > worst) {
                worst = d;
                worstAt = x;
            }
        }
        EXPECT_LE(worst, 1u) << r.what << " at " << worstAt;
    }
    // 360000 points over all four quadrants, 1/15 apart. The even count keeps the samples off the
    // axes, which SpecialArguments covers.
    uint64_t worst = 0;
    for (uint32_t i = 0; i < 600; ++i) {
        for (uint32_t j = 0; j < 600; ++j) {
            const double y = Sample(i, 600, -20.0, 20.0);
            const double x = Sample(j, 600, -20.0, 20.0);
            const uint64_t d = UlpDistance(PortableAtan2(y, x), std::atan2(y, x));
            worst = std::max(worst, d);
        }
    }
    EXPECT_LE(worst, 1u) << "atan2";
}

TEST(PortableMath, SpecialArguments) {
    struct Case {
        const char* what;
        double got;
        double want;
    };
    // 1.0000000000000002 is the next double above 1, just outside the domain of asin. In the last
    // two rows y / x would overflow to infinity or underflow to 0, and the result must still be
    // the right limit.
    const Case cases[] = {
        {"sin +0", PortableSin(0.0), 0.0},
        {"sin -0", PortableSin(-0.0), -0.0},
        {"sin inf", PortableSin(kInf), kNan},
        {"sin nan", PortableSin(kNan), kNan},
        {"cos 0", PortableCos(0.0), 1.0},
        {"cos -inf", PortableCos(-kInf), kNan},
        {"tan -0", PortableTan(-0.0), -0.0},
        {"tan inf", PortableTan(kInf), kNan},
        {"asin 1", PortableAsin(1.0), kPi / 2},
        {"asin -1", PortableAsin(-1.0), -kPi / 2},
        {"asin -0", PortableAsin(-0.0), -0.0},
        {"asin past 1", PortableAsin(1.0000000000000002), kNan},
        {"asin nan", PortableAsin(kNan), kNan},
        {"atan2 +0 +0", PortableAtan2(0.0, 0.0), 0.0},
        {"atan2 -0 +0", PortableAtan2(-0.0, 0.0), -0.0},
        {"atan2 +0 -0", PortableAtan2(0.0, -0.0), kPi},
        {"atan2 -0 -0", PortableAtan2(-0.0, -0.0), -kPi},
        {"atan2 +0 -1", PortableAtan2(0.0, -1.0), kPi},
        {"atan2 1 0", PortableAtan2(1.0, 0.0), kPi / 2},
        {"atan2 -1 -0", PortableAtan2(-1.0, -0.0), -kPi / 2},
        {"atan2 1 inf", PortableAtan2(1.0, kInf), 0.0},
        {"atan2 -1 -inf", PortableAtan2(-1.0, -kInf), -kPi},
        {"atan2 inf 5", PortableAtan2(kInf, 5.0), kPi / 2},
        {"atan2 inf inf", PortableAtan2(kInf, kInf), kPi / 4},
        {"atan2 -inf -inf", PortableAtan2(-kInf, -kInf), -3 * kPi / 4},
        {"atan2 nan 1", PortableAtan2(kNan, 1.0), kNan},
        {"atan2 1 nan", PortableAtan2(1.0, kNan), kNan},
        {"atan2 huge tiny", PortableAtan2(1e300, 1e-300), kPi / 2},
        {"atan2 tiny huge", PortableAtan2(1e-300, 1e300), 0.0},
    };
    for (const Case& c : cases) {
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.what;
        } else {
            // UlpDistance sees +0.0 and -0.0 as equal, so the sign needs a check of its own.
            EXPECT_LE(UlpDistance(c.got, c.want), 1u) << c.what << ": " << c.got;
            EXPECT_EQ(std::signbit(c.got), std::signbit(c.want)) << c.what;
        }
    }
    // Huge arguments stay sines and cosines of something, never outside [-1, 1].
    for (double x : {1e10, -1e22, 1e300, std::numeric_limits<double>::max()}) {
        // Checks bounds, not accuracy. A NaN would fail as well, since comparing with it is false;
        // tan has no bound, so it is tested for NaN directly.
        EXPECT_LE(std::fabs(PortableSin(x)), 1.0) << x;
        EXPECT_LE(std::fabs(PortableCos(x)), 1.0) << x;
        EXPECT_FALSE(std::isnan(PortableTan(x))) << x;
    }
}

}  // namespace
