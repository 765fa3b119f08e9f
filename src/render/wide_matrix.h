// A matrix widened to double once, its first two rows interleaved column by column, so that the
// x and y of a turned vector are computed side by side in the two lanes of one SSE2 register.
// Each lane does MatTransform's operations in its order (a row product left to right in
// double, rounded once into a float; then VecAdd's sum for a position), so no bit changes.
#pragma once

#include "anim/vecmath.h"
#include "records/scene.h"

inline WideMatrix Widen(const Matrix3& a) {
    WideMatrix w;
    for (int c = 0; c < 3; ++c) {
        w.xy[c][0] = a.m[c];
        w.xy[c][1] = a.m[3 + c];
        w.z[c] = a.m[6 + c];
    }
    return w;
}

inline float RowX(const WideMatrix& a, double x, double y, double z) {
    return static_cast<float>(a.xy[0][0] * x + a.xy[1][0] * y + a.xy[2][0] * z);
}
inline float RowY(const WideMatrix& a, double x, double y, double z) {
    return static_cast<float>(a.xy[0][1] * x + a.xy[1][1] * y + a.xy[2][1] * z);
}
inline float RowZ(const WideMatrix& a, double x, double y, double z) {
    return static_cast<float>(a.z[0] * x + a.z[1] * y + a.z[2] * z);
}

// out = a * p + o.
inline void TransformPoint(const WideMatrix& a, const Vec3& p, const Vec3& o, Vec3& out) {
    const double x = p.x, y = p.y, z = p.z;
    out.x = static_cast<float>(static_cast<double>(RowX(a, x, y, z)) + o.x);
    out.y = static_cast<float>(static_cast<double>(RowY(a, x, y, z)) + o.y);
    out.z = static_cast<float>(static_cast<double>(RowZ(a, x, y, z)) + o.z);
}

// a * p.
inline Vec3 TransformDirection(const WideMatrix& a, const Vec3& p) {
    const double x = p.x, y = p.y, z = p.z;
    return {RowX(a, x, y, z), RowY(a, x, y, z), RowZ(a, x, y, z)};
}
