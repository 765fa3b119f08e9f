// The rasterizer's working vertex, here so that a scene vertex can carry its projection.
#pragma once

// Before projection: camera-space x, y, z and texel u, v. After: screen x, y in pixels,
// z = w = 1/z, and u, v (affine) or u*w, v*w (perspective).
struct ClipVertex {
    float x;
    float y;
    float z;
    float u;
    float v;
};
