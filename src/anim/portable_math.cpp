// The arguments of sin, cos and tan are reduced by multiples of pi/2 in three parts (Cody and
// Waite), keeping what the subtraction rounds away; each function then evaluates a polynomial
// in x^2 on the reduced range. The polynomials are Chebyshev interpolants of the function's
// tail, (f(x) - x) / x^3 or (cos x - 1 + x^2/2) / x^4, computed at 60 digits and rounded to
// double; their error is far below the final rounding.
#include "anim/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// pi/2 = kPio2Part1 + kPio2Part2 + kPio2Part3 to 119 bits; the first two have 33 significant
// bits, so n times them is exact while |n| < 2^20.
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a6p-34;
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Beyond this the reduction above is no longer exact: the argument is first brought into
// [-2pi, 2pi] by an exact remainder of the double nearest 2pi (its phase is then off by the
// difference, but the result stays a sine of something).
constexpr double kReduceLimit = 0x1p20 * 1.5;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;

constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kAtanHalfHi = 0x1.dac670561bb4fp-2, kAtanHalfLo = 0x1.a2b7f222f65e2p-56;
constexpr double kAtanOneHi = 0x1.921fb54442d18p-1, kAtanOneLo = 0x1.1a62633145c07p-55;
constexpr double kAtanThreeHalvesHi = 0x1.f730bd281f69bp-1,
                 kAtanThreeHalvesLo = 0x1.007887af0cbbdp-56;

// (sin x - x) / x^3 as a polynomial in x^2, for x^2 in [0, (pi/4)^2].
constexpr double kSin[7] = {-0x1.5555555555555p-3, 0x1.1111111111110p-7,   -0x1.a01a01a019937p-13,
                            0x1.71de3a54607a5p-19, -0x1.ae64541295cdfp-26, 0x1.61217ee5cca1bp-33,
                            -0x1.ab17bdcbd3414p-41};
// (cos x - 1 + x^2 / 2) / x^4, same range.
constexpr double kCos[7] = {0x1.5555555555555p-5,   -0x1.6c16c16c16c16p-10, 0x1.a01a01a019d0ap-16,
                            -0x1.27e4fb7712ca2p-22, 0x1.1eed8deb82809p-29,  -0x1.9394b9eb4d56dp-37,
                            0x1.ab78473be59d7p-45};
// (tan x - x) / x^3, same range.
constexpr double kTan[19] = {
    0x1.5555555555555p-2,  0x1.1111111111111p-3,   0x1.ba1ba1ba1ba20p-5,  0x1.664f4882c0e96p-6,
    0x1.226e355e78424p-7,  0x1.d6d3d0dcaa9bbp-9,   0x1.7da364ebd5b8ep-10, 0x1.355816cacdb8ep-11,
    0x1.f57f3f8893006p-13, 0x1.9668035610236p-14,  0x1.4a4c79e4661bcp-15, 0x1.054be32235e3ap-16,
    0x1.f025548116effp-18, 0x1.6053d6c93192fp-21,  0x1.147269a9d97c5p-18, -0x1.9beb5df9116aap-19,
    0x1.8e68c231ff70ap-19, -0x1.6b27d6d575fc8p-20, 0x1.ac17186f453f5p-22};
// (asin x - x) / x^3, for x^2 in [0, 1/4].
constexpr double kAsin[16] = {
    0x1.5555555555555p-3,  0x1.3333333333334p-4, 0x1.6db6db6db6c75p-5,  0x1.f1c71c71dc217p-6,
    0x1.6e8ba2e2f8089p-6,  0x1.1c4ec5dfe81d9p-6, 0x1.c99964e8e2de8p-7,  0x1.7a8b73dc1b007p-7,
    0x1.3fa92e3923959p-7,  0x1.14f7ebcffc822p-7, 0x1.c232290f7ae75p-8,  0x1.1e6dafec868fcp-7,
    -0x1.641b6703bb104p-9, 0x1.b20b9dc229eb5p-6, -0x1.dfdd83264a978p-6, 0x1.06c051be25377p-5};
// (atan x - x) / x^3, for x^2 in [0, (7/16)^2].
constexpr double kAtan[14] = {-0x1.5555555555555p-2, 0x1.9999999999999p-3,  -0x1.24924924923eep-3,
                              0x1.c71c71c711a64p-4,  -0x1.745d1742db484p-4, 0x1.3b13b0be2c090p-4,
                              -0x1.111103b1c1bf8p-4, 0x1.e1dfee494f386p-5,  -0x1.af0eddd1736b8p-5,
                              0x1.852a8f9a22e39p-5,  -0x1.5e0521f3326b2p-5, 0x1.2af8fb9b78149p-5,
                              -0x1.a6bf351c93cbap-6, 0x1.5d5faa4833839p-7};

// c[first] + c[first + 1] z + ... by Horner's rule.
template <int N>
double Polynomial(const double (&c)[N], double z, int first = 0) {
    double p = c[N - 1];
    for (int i = N - 2; i >= first; --i) {
        p = p * z + c[i];
    }
    return p;
}

// a * b = hi + lo exactly (Dekker's product, no fused multiply-add needed).
void TwoProduct(double a, double b, double& hi, double& lo) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ca = kSplit * a, cb = kSplit * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    hi = a * b;
    lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// x = n pi/2 + hi + lo with |hi| <= about pi/4; quadrant = n mod 4.
struct Reduced {
    double hi;
    double lo;
    int quadrant;
};

Reduced ReduceByQuarterTurns(double x) {
    if (std::fabs(x) >= kReduceLimit) {
        x = std::fmod(x, kTwoPi);
    }
    const double n = std::nearbyint(x * kTwoOverPi);
    const double t = x - n * kPio2Part1;
    const double w = n * kPio2Part2;
    const double r = t - w;
    const double lo = ((t - r) - w) - n * kPio2Part3;
    Reduced out;
    out.hi = r + lo;
    out.lo = (r - out.hi) + lo;
    const double q = std::fmod(n, 4.0);
    out.quadrant = static_cast<int>(q < 0 ? q + 4.0 : q);
    return out;
}

// sin(x + lo), |x| <= about pi/4, |lo| tiny against x.
double SinKernel(double x, double lo) {
    const double z = x * x;
    const double x3 = z * x;
    return x + (x3 * kSin[0] + (x3 * z * Polynomial(kSin, z, 1) + lo * (1.0 - 0.5 * z)));
}

double CosKernel(double x, double lo) {
    double z, zLo;
    TwoProduct(x, x, z, zLo);
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    // (1 - w) - half is what 1 - half rounded away.
    return w + ((((1.0 - w) - half) - 0.5 * zLo) + (z * z * Polynomial(kCos, z) - x * lo));
}

// tan(x + lo), or -1 / tan(x + lo) when cotangent is set.
double TanKernel(double x, double lo, bool cotangent) {
    const double z = x * x;
    const double tail = x * z * Polynomial(kTan, z) + lo * (1.0 + z);
    const double t = x + tail;
    if (!cotangent) {
        return t;
    }
    const double tLo = tail - (t - x);
    const double q = -1.0 / t;
    if (!(std::fabs(q) < 0x1p500)) {
        return q;
    }
    // One correction step: q (1 + residual) with residual = 1 + q (t + tLo), summed exactly.
    double ph, pl;
    TwoProduct(q, t, ph, pl);
    const double residual = ((1.0 + ph) + pl) + q * tLo;
    return q + q * residual;
}

// atan(t) for t >= 0 (infinity included): atan(t) = atan(c) + atan((t - c) / (1 + t c)) with c
// chosen so that the second argument stays within 7/16.
// tLo is what t lost to rounding; its effect, tLo / (1 + t^2), joins the small terms.
double AtanNonNegative(double t, double tLo) {
    double u, baseHi, baseLo;
    if (t <= 0.4375) {
        u = t;
        baseHi = baseLo = 0.0;
    } else if (t <= 0.6875) {
        u = (2.0 * t - 1.0) / (2.0 + t);
        baseHi = kAtanHalfHi;
        baseLo = kAtanHalfLo;
    } else if (t <= 1.1875) {
        u = (t - 1.0) / (t + 1.0);
        baseHi = kAtanOneHi;
        baseLo = kAtanOneLo;
    } else if (t <= 2.4375) {
        u = (2.0 * t - 3.0) / (2.0 + 3.0 * t);
        baseHi = kAtanThreeHalvesHi;
        baseLo = kAtanThreeHalvesLo;
    } else {
        u = -1.0 / t;
        baseHi = kPio2Hi;
        baseLo = kPio2Lo;
    }
    const double z = u * u;
    const double tail = u * z * Polynomial(kAtan, z);
    const double correction = tLo / (1.0 + t * t);
    return baseHi + (u + (tail + (baseLo + correction)));
}

}  // namespace

double PortableSin(double x) {
    if (x == 0.0 || std::isnan(x)) {
        return x;  // keeps the sign of zero
    }
    if (std::isinf(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const Reduced r = ReduceByQuarterTurns(x);
    switch (r.quadrant) {
        case 0:
            return SinKernel(r.hi, r.lo);
        case 1:
            return CosKernel(r.hi, r.lo);
        case 2:
            return -SinKernel(r.hi, r.lo);
        default:
            return -CosKernel(r.hi, r.lo);
    }
}

double PortableCos(double x) {
    if (std::isnan(x)) {
        return x;
    }
    if (std::isinf(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const Reduced r = ReduceByQuarterTurns(x);
    switch (r.quadrant) {
        case 0:
            return CosKernel(r.hi, r.lo);
        case 1:
            return -SinKernel(r.hi, r.lo);
        case 2:
            return -CosKernel(r.hi, r.lo);
        default:
            return SinKernel(r.hi, r.lo);
    }
}

double PortableTan(double x) {
    if (x == 0.0 || std::isnan(x)) {
        return x;
    }
    if (std::isinf(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const Reduced r = ReduceByQuarterTurns(x);
    return TanKernel(r.hi, r.lo, (r.quadrant & 1) != 0);
}

double PortableAsin(double x) {
    const double a = std::fabs(x);
    if (!(a <= 1.0)) {
        return std::isnan(x) ? x : std::numeric_limits<double>::quiet_NaN();
    }
    if (a <= 0.5) {
        if (x == 0.0) {
            return x;
        }
        const double z = x * x;
        return x + x * z * Polynomial(kAsin, z);
    }
    // asin(a) = pi/2 - 2 asin(s) with s = sqrt((1 - a) / 2), both steps exact or compensated:
    // s = sHi + c, where sHi keeps the upper half of s's bits so that sHi * sHi is exact.
    const double z = (1.0 - a) * 0.5;
    const double s = std::sqrt(z);
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits &= 0xFFFFFFFF00000000ull;
    double sHi;
    std::memcpy(&sHi, &bits, sizeof sHi);
    const double c = s > 0.0 ? (z - sHi * sHi) / (s + sHi) : 0.0;
    const double tail = s * z * Polynomial(kAsin, z);
    const double result = (kPio2Hi - 2.0 * sHi) + (kPio2Lo - 2.0 * (c + tail));
    return x < 0 ? -result : result;
}

double PortableAtan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    const bool left = std::signbit(x);
    const double ay = std::fabs(y), ax = std::fabs(x);
    double a;
    if (y == 0.0) {
        a = left ? kPiHi : 0.0;
    } else if (x == 0.0) {
        a = kPio2Hi;
    } else if (std::isinf(ax)) {
        if (std::isinf(ay)) {
            a = left ? 3.0 * kAtanOneHi : kAtanOneHi;
        } else {
            a = left ? kPiHi : 0.0;
        }
    } else if (std::isinf(ay)) {
        a = kPio2Hi;
    } else {
        const double t = ay / ax;
        double tLo = 0.0;
        if (ax > 0x1p-500 && ax < 0x1p500 && ay > 0x1p-500 && ay < 0x1p500) {
            double ph, pl;
            TwoProduct(t, ax, ph, pl);
            tLo = ((ay - ph) - pl) / ax;
        }
        a = AtanNonNegative(t, tLo);
        if (left) {
            a = kPiHi - (a - kPiLo);
        }
    }
    return std::signbit(y) ? -a : a;
}
