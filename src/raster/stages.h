// The clip pipeline's records and stages, shared by the clipper, the two fillers, the tests and
// the fill-rate bench. Only DrawAffineFace / DrawPerspectiveFace (raster.h) are the show's entry.
#pragma once
#include <cstdint>

// The working vertex. Before projection: camera-space x, y, z and texel u, v. After: screen x, y
// in pixels, z = w = 1/z, and u, v (affine) or u*w, v*w (perspective).
struct ClipVertex {
    float x;
    float y;
    float z;
    float u;
    float v;
};

struct ScreenVertex {
    int16_t x;
    int16_t y;
    int16_t u;
    int16_t v;
};

// The affine path's output record.
struct ScreenTriangle {
    uint8_t* texture;
    ScreenVertex corner[3];
};

// The perspective path's output record; the filler reads texture .. rowsPhase2, the rest is the
// per-face gradient cache of SetupPerspective.
struct PerspectiveSetup {
    uint8_t* texture;
    int32_t leftStart;
    int32_t rightStart;
    int32_t leftStep1;
    int32_t leftStep2;
    int32_t rightStep1;
    int32_t rightStep2;
    float dwdx16;
    float dudx16;
    float dvdx16;
    float leftDw1, leftDw2;
    float leftDu1, leftDu2;
    float leftDv1, leftDv2;
    float topW;
    float topU;
    float topV;
    int16_t rowsPhase1;
    int16_t rowsPhase2;
    uint8_t gradientsValid;
    float dwdy;
    float dudy;
    float dvdy;
    int16_t firstRow;  // the top corner's row: the filler keeps every span inside its row
};

extern ScreenTriangle AffineTriangle;
extern PerspectiveSetup PerspectiveState;

// Levels of ClipTriangle: 0 near plane + both edges + emission, 1 both edges + emission,
// 2 vertical edges + emission, 3 emission only.
void ClipTriangleAffine(const ClipVertex* const corners[3], int level);
void ClipTrianglePerspective(const ClipVertex* const corners[3], int level);

// Slot order (a, b, c) of the near-plane stage: a the nearest corner, c the farthest.
void NearCornerOrder(float z0, float z1, float z2, int order[3]);
ClipVertex NearIntersect(const ClipVertex& a, const ClipVertex& b);
void ProjectVertexAffine(ClipVertex& p);
void ProjectVertexPerspective(ClipVertex& p);

void ReclipHorizontal();  // clips AffineTriangle at columns 0 and ScreenWidth - 1, fills
void FillAffine(const ScreenTriangle& triangle);
void SetupPerspective(const ClipVertex* const corners[3]);
void FillPerspective(const PerspectiveSetup& setup);

// Observers for tests and tools; null in the show. ObserveEmission sees every triangle that
// reaches the emission (both paths), ObserveAffineFill every FillAffine call.
extern void (*ObserveEmission)(const ClipVertex* const corners[3], int level);
extern void (*ObserveAffineFill)(const ScreenTriangle& triangle);
// How many gradient sets SetupPerspective has computed since start.
extern uint32_t PerspectiveGradientSets;
