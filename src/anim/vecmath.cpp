// Vector, matrix and quaternion arithmetic. Every expression is evaluated in double and
// rounded once, when it is stored into a float of the result.
#include "anim/vecmath.h"

#include <cmath>

#include "anim/portable_math.h"

void VecSet(float x, float y, float z, Vec3& out) {
    out.x = x;
    out.y = y;
    out.z = z;
}

// Member-wise assignment, so copying a vector onto itself changes nothing.
void VecCopy(const Vec3& src, Vec3& dst) {
    dst = src;
}

void VecAdd(const Vec3& a, const Vec3& b, Vec3& out) {
    // Read both operands first: out may be a or b.
    const double x = static_cast<double>(a.x) + b.x;
    const double y = static_cast<double>(a.y) + b.y;
    const double z = static_cast<double>(a.z) + b.z;
    out.x = static_cast<float>(x);
    out.y = static_cast<float>(y);
    out.z = static_cast<float>(z);
}

// All three differences are held in locals before the first store, so out may be a or b here as
// well.
void VecSub(const Vec3& a, const Vec3& b, Vec3& out) {
    const double x = static_cast<double>(a.x) - b.x;
    const double y = static_cast<double>(a.y) - b.y;
    const double z = static_cast<double>(a.z) - b.z;
    out.x = static_cast<float>(x);
    out.y = static_cast<float>(y);
    out.z = static_cast<float>(z);
}

float VecDot(const Vec3& a, const Vec3& b) {
    return static_cast<float>(static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
                              static_cast<double>(a.z) * b.z);
}

// out must be a different object from a and b, because out.x is stored before the next two lines
// read a.x and b.x. The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0,
// 1), and swapping them gives (0, 0, -1).
void VecCross(const Vec3& a, const Vec3& b, Vec3& out) {
    out.x = static_cast<float>(static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y);
    out.y = static_cast<float>(static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z);
    out.z = static_cast<float>(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x);
}

// The sum of squares stays in double until after the root. Components near 1e30 square to about
// 1e60, which double holds but float does not.
float VecLength(const Vec3& v) {
    const double n = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                     static_cast<double>(v.z) * v.z;
    return static_cast<float>(std::sqrt(n));
}

// Unlike VecLength, this rounds the squared length to float, and then the reciprocal too, so both
// roundings are part of the result. For (3, 0, 4), n is 25 and k is 0.2, giving about (0.6, 0,
// 0.8).
void VecNormalize(Vec3& v) {
    const float n =
        static_cast<float>(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                           static_cast<double>(v.z) * v.z);
    // The test sees the rounded value: a vector with components near 1e-30 also has n equal to 0
    // and is returned as it came, so callers can't count on unit length.
    if (n <= 0.0f) {
        return;  // the zero vector stays zero
    }
    const float k = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    v.x = static_cast<float>(static_cast<double>(v.x) * k);
    v.y = static_cast<float>(static_cast<double>(v.y) * k);
    v.z = static_cast<float>(static_cast<double>(v.z) * k);
}

// Weighted sum a * s + b * t. The weights need not add up to 1; with s = 1 - t it interpolates, so
// 2 and 6 with s = 0.75 and t = 0.25 give 3. The locals allow out to be a or b.
void VecCombine(const Vec3& a, const Vec3& b, float s, float t, Vec3& out) {
    const double x = static_cast<double>(a.x) * s + static_cast<double>(b.x) * t;
    const double y = static_cast<double>(a.y) * s + static_cast<double>(b.y) * t;
    const double z = static_cast<double>(a.z) * s + static_cast<double>(b.z) * t;
    out.x = static_cast<float>(x);
    out.y = static_cast<float>(y);
    out.z = static_cast<float>(z);
}

void MatSet(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
            float m22, Matrix3& out) {
    out.m[0] = m00;
    out.m[1] = m01;
    out.m[2] = m02;
    out.m[3] = m10;
    out.m[4] = m11;
    out.m[5] = m12;
    out.m[6] = m20;
    out.m[7] = m21;
    out.m[8] = m22;
}

void MatCopy(const Matrix3& src, Matrix3& dst) {
    dst = src;
}

// row points at three consecutive floats of a matrix, so callers pass the address of element 0, 3
// or 6.
static inline float RowDot(const float* row, const Vec3& v) {
    return static_cast<float>(static_cast<double>(row[0]) * v.x +
                              static_cast<double>(row[1]) * v.y +
                              static_cast<double>(row[2]) * v.z);
}

// out must not be v, since out.x is written before the second and third rows read v.x again.
void MatTransform(const Matrix3& m, const Vec3& v, Vec3& out) {
    out.x = RowDot(&m.m[0], v);
    out.y = RowDot(&m.m[3], v);
    out.z = RowDot(&m.m[6], v);
}

// Leaves out the third row only; v.z still contributes to both results.
void MatTransformXY(const Matrix3& m, const Vec3& v, float out[2]) {
    out[0] = RowDot(&m.m[0], v);
    out[1] = RowDot(&m.m[3], v);
}

// out must be neither a nor b, as each element is stored while later ones still need the inputs.
// With column vectors, the product applies b first and then a.
void MatMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r * 3 + c] = static_cast<float>(static_cast<double>(a.m[r * 3]) * b.m[c] +
                                                  static_cast<double>(a.m[r * 3 + 1]) * b.m[3 + c] +
                                                  static_cast<double>(a.m[r * 3 + 2]) * b.m[6 + c]);
        }
    }
}

// Same as multiplying m on the right by a diagonal matrix of s, so the scaling acts on a vector
// before the rest of m does. Each element depends only on itself, which makes the update in place
// possible.
void MatScaleColumns(Matrix3& m, const Vec3& s) {
    const float k[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m.m[r * 3 + c] = static_cast<float>(static_cast<double>(m.m[r * 3 + c]) * k[c]);
        }
    }
}

void QuatIdentity(Quaternion& q) {
    q.x = 0.0f;
    q.y = 0.0f;
    q.z = 0.0f;
    q.w = 1.0f;
}

void QuatSet(float x, float y, float z, float w, Quaternion& out) {
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
}

void QuatCopy(const Quaternion& src, Quaternion& dst) {
    dst = src;
}

// A quaternion whose squared length rounds to zero becomes the identity, whereas VecNormalize
// leaves such a vector alone. The result can therefore be used as a rotation.
void QuatNormalize(Quaternion& q) {
    const float n =
        static_cast<float>(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                           static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w);
    if (n <= 0.0f) {
        QuatIdentity(q);
        return;
    }
    // Divides by a double length instead of multiplying by a float reciprocal, so k's extra
    // rounding in VecNormalize has no counterpart here.
    const double len = std::sqrt(static_cast<double>(n));
    q.x = static_cast<float>(q.x / len);
    q.y = static_cast<float>(q.y / len);
    q.z = static_cast<float>(q.z / len);
    q.w = static_cast<float>(q.w / len);
}

// Converts in place: on entry x, y, z hold the axis and w the angle, on return all four hold the
// quaternion. The axis is not normalized here, so it must have unit length for a unit result. An
// angle of 0 gives (0, 0, 0, 1). A second call would take the scalar part for an angle.
void QuatFromAxisAngle(Quaternion& q) {
    const double h = static_cast<double>(q.w) * 0.5;
    const double s = PortableSin(h);
    const double c = PortableCos(h);
    q.x = static_cast<float>(q.x * s);
    q.y = static_cast<float>(q.y * s);
    q.z = static_cast<float>(q.z * s);
    q.w = static_cast<float>(c);
}

// Both operands are copied to locals first, so out may be a or b. As with MatMultiply, the product
// stands for rotating by b first and then by a.
void QuatMultiply(const Quaternion& a, const Quaternion& b, Quaternion& out) {
    const double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    out.w = static_cast<float>(aw * bw - ax * bx - ay * by - az * bz);
    out.x = static_cast<float>(aw * bx + ax * bw + ay * bz - az * by);
    out.y = static_cast<float>(aw * by + ay * bw + az * bx - ax * bz);
    out.z = static_cast<float>(aw * bz + az * bw + ax * by - ay * bx);
}

// Dividing by the squared length n lets a quaternion of another length give a proper rotation
// without QuatNormalize. For (0, 0, 1, 1), n is 2 and s is 1, so m[0] is 0, m[1] is -1 and m[3] is
// 1: a quarter turn taking x to y.
void QuatToMatrix(const Quaternion& q, Matrix3& out) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double n = x * x + y * y + z * z + w * w;
    // A zero quaternion makes every product zero, which leaves the identity.
    const double s = (n == 0.0) ? 1.0 : 2.0 / n;
    const double xs = x * s, ys = y * s, zs = z * s;
    const double xx = x * xs, xy = x * ys, xz = x * zs;
    const double yy = y * ys, yz = y * zs, zz = z * zs;
    const double wx = w * xs, wy = w * ys, wz = w * zs;
    out.m[0] = static_cast<float>(1.0 - (yy + zz));
    out.m[1] = static_cast<float>(xy - wz);
    out.m[2] = static_cast<float>(xz + wy);
    out.m[3] = static_cast<float>(xy + wz);
    out.m[4] = static_cast<float>(1.0 - (xx + zz));
    out.m[5] = static_cast<float>(yz - wx);
    out.m[6] = static_cast<float>(xz - wy);
    out.m[7] = static_cast<float>(yz + wx);
    out.m[8] = static_cast<float>(1.0 - (xx + yy));
}
