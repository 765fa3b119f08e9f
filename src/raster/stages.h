// The clip pipeline's records and stages, shared by the clipper, the two fillers, the tests and
// the fill-rate bench. The show enters through raster.h alone (DrawProjectedFaces, each frame).
#pragma once
#include <cstdint>

#include "raster/fixed.h"
#include "raster/raster.h"
#include "records/clip_vertex.h"

struct ScreenVertex {
    int16_t x;
    int16_t y;
    int16_t u;
    int16_t v;
};

// The affine path's output record: texture per face (BeginAffineFace), corners per triangle
// (the affine emission, then ReclipHorizontal between fills); read by FillAffine.
struct ScreenTriangle {
    uint8_t* texture;
    ScreenVertex corner[3];
};

// The perspective path's record: the shared one (PerspectiveState) holds the face's texture and
// gradient cache; a triangle's own fields are filled by SetupPerspective into a local copy that
// goes straight to the inlined filler, or by a caller of FillPerspective (tests, benches).
struct PerspectiveSetup {
    // Per face, by BeginPerspectiveFace at level 0 of the clip pipeline (read by the filler).
    uint8_t* texture;  // 64 KB-aligned, 256 x 256

    // Per triangle; read by the filler.
    int32_t leftStart;      // offsets from SpanTarget of the first row's ends
    int32_t rightStart;     //
    Fixed16_16 leftStep1;   // edge steps per row, row pitch included; phase 1 (top corner to
    Fixed16_16 leftStep2;   // the middle one's row) and phase 2 (below it)
    Fixed16_16 rightStep1;  //
    Fixed16_16 rightStep2;  //

    // Per face, by the first triangle of the face that computes gradients (SetupPerspective);
    // read by FillPerspective. Changes over 16 pixels to the right of w, u*w*256 and v*w*256.
    float dwdx16;
    float dudx16;
    float dvdx16;

    // Per triangle; read by the filler. Changes per row of w, u*w*256 and v*w*256 along the left
    // edge in each phase, and their values at the top corner.
    float leftDw1, leftDw2;
    float leftDu1, leftDu2;
    float leftDv1, leftDv2;
    float topW;
    float topU;
    float topV;
    int16_t rowsPhase1;  // rows drawn in phase 1
    int16_t rowsPhase2;  // phase 2 draws this many rows plus one when it is above 0

    // The gradient cache, SetupPerspective's alone: cleared by BeginPerspectiveFace, set with
    // dwdx16 .. dvdx16 by the face's first triangle, so every split-off triangle of a face is
    // drawn on one plane. Changes per row (one pixel down) of w, u*w*256, v*w*256.
    uint8_t gradientsValid;
    float dwdy;
    float dudy;
    float dvdy;

    // Per triangle: the top corner's row. The filler keeps every span inside its row and the
    // frame.
    int16_t firstRow;
};

extern ScreenTriangle AffineTriangle;
extern PerspectiveSetup PerspectiveState;
// The rasterizer's copy of the frame last begun (BeginProjectedFrame): what it projects with.
extern FrameContext DrawnFrame;

// Level 0 of a face: the texture every triangle of the face is drawn with and, on the
// perspective path, a gradient cache that no longer belongs to it.
void BeginAffineFace(uint8_t* texture);
void BeginPerspectiveFace(uint8_t* texture);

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
// The affine filler's row pitch: it draws columns 0 .. AffineRowPitch - 1 only.
constexpr int32_t AffineRowPitch = 320;
// Draws a triangle whose corners lie in the frame; anything else draws nothing.
void FillAffine(const ScreenTriangle& triangle);
// The same for corners the caller has found in columns 0 .. AffineRowPitch - 1 and rows
// 0 .. ScreenHeight - 1 (the emission's vector test): they are not tested again.
void FillAffineInFrame(const ScreenTriangle& triangle);
void SetupPerspective(const ClipVertex* const corners[3]);
void FillPerspective(const PerspectiveSetup& setup);

// Observers for tests and tools; null in the show. ObserveEmission sees every triangle that
// reaches the emission (both paths), ObserveAffineFill every affine fill.
extern void (*ObserveEmission)(const ClipVertex* const corners[3], int level);
extern void (*ObserveAffineFill)(const ScreenTriangle& triangle);
// How many gradient sets SetupPerspective has computed since start.
extern uint32_t PerspectiveGradientSets;
