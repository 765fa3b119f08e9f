// 3-vectors, 3 x 3 matrices (row by row, column vectors on the right) and quaternions
// (x, y, z, w with w the scalar part), on 32-bit floats: the records' own, operated on by
// anim/vecmath.h.
#pragma once

struct Vec3 {
    float x, y, z;
};

struct Matrix3 {
    float m[9];  // m00 m01 m02 m10 m11 m12 m20 m21 m22
};

struct Quaternion {
    float x, y, z, w;
};
