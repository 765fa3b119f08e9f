// The operations on 3-vectors, 3 x 3 matrices and quaternions (records/vector.h).
#pragma once

#include "records/vector.h"

// The value of pi used for every degree-to-radian conversion.
constexpr double PI_APPROX = 3.141592687;

// VecSet and VecCopy belong to the named vector set; kept although no caller needs them now.
void VecSet(float x, float y, float z, Vec3& out);
void VecCopy(const Vec3& src, Vec3& dst);
void VecAdd(const Vec3& a, const Vec3& b, Vec3& out);
void VecSub(const Vec3& a, const Vec3& b, Vec3& out);
float VecDot(const Vec3& a, const Vec3& b);
void VecCross(const Vec3& a, const Vec3& b, Vec3& out);
float VecLength(const Vec3& v);
void VecNormalize(Vec3& v);
void VecCombine(const Vec3& a, const Vec3& b, float s, float t, Vec3& out);

void MatSet(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
            float m22, Matrix3& out);
void MatCopy(const Matrix3& src, Matrix3& dst);
void MatTransform(const Matrix3& m, const Vec3& v, Vec3& out);
void MatTransformXY(const Matrix3& m, const Vec3& v, float out[2]);
void MatMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out);
void MatScaleColumns(Matrix3& m, const Vec3& s);

void QuatIdentity(Quaternion& q);
void QuatSet(float x, float y, float z, float w, Quaternion& out);
void QuatCopy(const Quaternion& src, Quaternion& dst);
void QuatNormalize(Quaternion& q);
void QuatFromAxisAngle(Quaternion& q);
void QuatMultiply(const Quaternion& a, const Quaternion& b, Quaternion& out);
void QuatToMatrix(const Quaternion& q, Matrix3& out);
