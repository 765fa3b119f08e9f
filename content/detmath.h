// Deterministic maths for the content generator: the same bits on every machine and build.
// Only IEEE operations (+ - * / sqrt) are used, so no libm version can change the pack.
#pragma once
#include <cmath>
#include <cstdint>

namespace content {

constexpr double kPi = 3.14159265358979323846;

// Sine by reduction to [-pi/4, pi/4] and Taylor polynomials (error far below float precision).
inline double DetSin(double x) {
    double q = x / (kPi * 0.5);
    double n = q >= 0 ? static_cast<double>(static_cast<int64_t>(q + 0.5))
                      : -static_cast<double>(static_cast<int64_t>(-q + 0.5));
    double r = x - n * (kPi * 0.5);
    int quadrant = static_cast<int>(static_cast<int64_t>(n) & 3);
    double r2 = r * r;
    double s =
        r *
        (1.0 -
         r2 / 6.0 * (1.0 - r2 / 20.0 * (1.0 - r2 / 42.0 * (1.0 - r2 / 72.0 * (1.0 - r2 / 110.0)))));
    double c =
        1.0 -
        r2 / 2.0 *
            (1.0 -
             r2 / 12.0 *
                 (1.0 - r2 / 30.0 * (1.0 - r2 / 56.0 * (1.0 - r2 / 90.0 * (1.0 - r2 / 132.0)))));
    switch (quadrant) {
        case 0:
            return s;
        case 1:
            return c;
        case 2:
            return -s;
        default:
            return -c;
    }
}

inline double DetCos(double x) {
    return DetSin(x + kPi * 0.5);
}

inline double DetSqrt(double x) {
    return x > 0 ? std::sqrt(x) : 0.0;
}

// 0 below e0, 1 above e1, a smooth S-curve between.
inline double Smoothstep(double e0, double e1, double x) {
    double t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// A small seeded generator (xorshift32): the pack's only source of "randomness".
struct DetRandom {
    uint32_t state;
    explicit DetRandom(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [0, n).
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
    // Uniform in [-1, 1).
    double Signed() { return static_cast<double>(Next() >> 8) / 8388608.0 - 1.0; }
};

}  // namespace content
