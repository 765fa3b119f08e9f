/*
 * Checks the vector, quaternion and 3x3 matrix routines on small inputs whose results can be
 * worked out by hand. Rotations follow one path through the tests: an axis and angle packed in a
 * quaternion are converted in place by QuatFromAxisAngle, expanded by QuatToMatrix and applied by
 * MatTransform. Matrices are row-major and act on column vectors, so in a product the right-hand
 * factor acts first. Results that pass through sines and cosines are compared within a small
 * tolerance.
 */
#include "anim/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Sine and cosine of 45 degrees, the half angle that the unit quaternion of a quarter turn is
// built from.
constexpr float kHalfSqrt2 = 0.70710678f;

TEST(VecMath, NormalizeVectors) {
    struct Case {
        Vec3 in;
        Vec3 want;
    };
    // The zero vector has no direction and must come back as zero, where dividing by its length
    // would give NaN.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        Vec3 v = c.in;
        VecNormalize(v);
        EXPECT_FLOAT_EQ(v.x, c.want.x);
        EXPECT_FLOAT_EQ(v.y, c.want.y);
        EXPECT_FLOAT_EQ(v.z, c.want.z);
    }
}

TEST(VecMath, NormalizeQuaternions) {
    struct Case {
        Quaternion in;
        Quaternion want;
    };
    // A zero quaternion becomes the identity, so the result is still a valid rotation.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        Quaternion q = c.in;
        QuatNormalize(q);
        EXPECT_FLOAT_EQ(q.x, c.want.x);
        EXPECT_FLOAT_EQ(q.y, c.want.y);
        EXPECT_FLOAT_EQ(q.z, c.want.z);
        EXPECT_FLOAT_EQ(q.w, c.want.w);
    }
}

TEST(VecMath, AxisAngleQuarterTurnAboutY) {
    Quaternion q = {0, 1, 0, static_cast<float>(PI_APPROX / 2)};
    QuatFromAxisAngle(q);
    EXPECT_NEAR(q.x, 0, 1e-7);
    EXPECT_NEAR(q.y, kHalfSqrt2, 1e-6);
    EXPECT_NEAR(q.z, 0, 1e-7);
    EXPECT_NEAR(q.w, kHalfSqrt2, 1e-6);

    Matrix3 m;
    QuatToMatrix(q, m);
    Vec3 out;
    MatTransform(m, Vec3{1, 0, 0}, out);
    EXPECT_NEAR(out.x, 0, 1e-6);
    EXPECT_NEAR(out.y, 0, 1e-6);
    EXPECT_NEAR(out.z, -1, 1e-6);
}

TEST(VecMath, QuatToMatrixIgnoresLength) {
    // Zero falls back to the identity, and a negative w alone is the identity too, since q and -q
    // describe the same rotation.
    const Quaternion cases[] = {{0, 0, 0, 0}, {0, 0, 0, 5}, {0, 0, 0, -1}};
    for (const Quaternion& q : cases) {
        Matrix3 m;
        QuatToMatrix(q, m);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(m.m[i], (i % 4 == 0) ? 1.0f : 0.0f) << i;
        }
    }
    // A scaled rotation quaternion gives the same matrix as the unit one.
    Matrix3 unit, scaled;
    QuatToMatrix(Quaternion{0, kHalfSqrt2, 0, kHalfSqrt2}, unit);
    QuatToMatrix(Quaternion{0, 3 * kHalfSqrt2, 0, 3 * kHalfSqrt2}, scaled);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(unit.m[i], scaled.m[i], 1e-6);
    }
}

TEST(VecMath, IdentityProducts) {
    Quaternion id;
    QuatIdentity(id);
    const Quaternion q = {0.1f, -0.2f, 0.3f, 0.9f};
    Quaternion left, right;
    QuatMultiply(id, q, left);
    QuatMultiply(q, id, right);
    for (const Quaternion& r : {left, right}) {
        EXPECT_EQ(r.x, q.x);
        EXPECT_EQ(r.y, q.y);
        EXPECT_EQ(r.z, q.z);
        EXPECT_EQ(r.w, q.w);
    }

    Matrix3 ident, m, out;
    MatSet(1, 0, 0, 0, 1, 0, 0, 0, 1, ident);
    // Nine different values, so rows mixed up with columns would show.
    MatSet(1, 2, 3, 4, 5, 6, 7, 8, 9, m);
    MatMultiply(ident, m, out);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(out.m[i], m.m[i]);
    }
    MatMultiply(m, ident, out);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(out.m[i], m.m[i]);
    }
}

TEST(VecMath, ProductOrderFollowsColumnVectors) {
    // Rotation b acts first: a quarter turn about Y after one about X.
    Quaternion a = {0, 1, 0, static_cast<float>(PI_APPROX / 2)};
    Quaternion b = {1, 0, 0, static_cast<float>(PI_APPROX / 2)};
    QuatFromAxisAngle(a);
    QuatFromAxisAngle(b);
    Quaternion ab;
    QuatMultiply(a, b, ab);
    Matrix3 ma, mb, mab, prod;
    QuatToMatrix(a, ma);
    QuatToMatrix(b, mb);
    QuatToMatrix(ab, mab);
    MatMultiply(ma, mb, prod);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(mab.m[i], prod.m[i], 1e-6);
    }
    Vec3 v;
    // In the other order Y would stay put under a and then go to Z under b, so landing on X proves
    // the order.
    MatTransform(mab, Vec3{0, 1, 0}, v);  // Y -> Z under b, Z -> X under a
    EXPECT_NEAR(v.x, 1, 1e-6);
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
}

TEST(VecMath, ScaleColumnsActsBeforeRotation) {
    Matrix3 m;
    MatSet(1, 0, 0, 0, 1, 0, 0, 0, 1, m);
    MatScaleColumns(m, Vec3{2, 3, 4});
    const float diag[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.m[i], diag[i]);
    }

    // Quarter turn about Y, then scale columns by (2, 1, 1): X is doubled, then turned to -Z.
    Quaternion q = {0, 1, 0, static_cast<float>(PI_APPROX / 2)};
    QuatFromAxisAngle(q);
    QuatToMatrix(q, m);
    // The diagonal case above cannot tell columns from rows. This one can: scaling rows instead
    // would send X to -1 on Z, not -2.
    MatScaleColumns(m, Vec3{2, 1, 1});
    Vec3 out;
    MatTransform(m, Vec3{1, 0, 0}, out);
    EXPECT_NEAR(out.x, 0, 1e-6);
    EXPECT_NEAR(out.z, -2, 1e-6);
    MatTransform(m, Vec3{0, 0, 1}, out);
    EXPECT_NEAR(out.x, 1, 1e-6);
    EXPECT_NEAR(out.z, 0, 1e-6);
}

TEST(VecMath, VectorOperationsAndAliasing) {
    Vec3 a = {1, 2, 3};
    const Vec3 b = {10, 20, 30};
    // The output is also the first input, and the result must still be right.
    VecAdd(a, b, a);
    EXPECT_EQ(a.x, 11);
    EXPECT_EQ(a.y, 22);
    EXPECT_EQ(a.z, 33);
    VecSub(a, b, a);
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.z, 3);

    Vec3 c;
    VecCross(Vec3{1, 0, 0}, Vec3{0, 1, 0}, c);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 1);
    EXPECT_EQ(VecDot(Vec3{1, 2, 3}, Vec3{4, 5, 6}), 32);
    EXPECT_EQ(VecLength(Vec3{3, 0, 4}), 5);
    // Each component is 0.5 * first + 0.25 * second, so z is 0.5 + 1 = 1.5.
    VecCombine(Vec3{1, 1, 1}, Vec3{0, 2, 4}, 0.5f, 0.25f, c);
    EXPECT_EQ(c.x, 0.5f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(c.z, 1.5f);

    float xy[2];
    Matrix3 m;
    MatSet(1, 2, 3, 4, 5, 6, 7, 8, 9, m);
    // Uses the first two rows: 1*1 + 3*(-1) = -2 and 4*1 + 6*(-1) = -2.
    MatTransformXY(m, Vec3{1, 0, -1}, xy);
    EXPECT_EQ(xy[0], -2);
    EXPECT_EQ(xy[1], -2);
}

TEST(VecMath, PiApproxBitPattern) {
    uint64_t bits;
    // Compares bits because the constant is not the double nearest to pi but lies about 3.3e-8
    // above it; putting the usual value in its place must fail.
    std::memcpy(&bits, &PI_APPROX, sizeof bits);
    EXPECT_EQ(bits, 0x400921FB58C02462ull);
}

}  // namespace
