// The rasterizer's contract with the renderer: what it reads each frame, and its two entries.
// Clipping, projection and filling of one face into SpanTarget (display.h).
#pragma once
#include <cstdint>

#include "records/scene.h"

// The camera-space near plane; face collection uses the same constant.
constexpr float NearPlaneZ = 1.0f;

// What every projection of a frame shares, pairs for x and y (raster/projection.h).
struct alignas(16) ProjectionFrame {
    // ProjScaleX and -ProjScaleY: y * (-s) is (-y) * s to the bit (a product's sign is the
    // signs' exclusive or, its magnitude the same), so the y lane does the x lane's operations.
    double scale[2];
    double centre[2];  // ScreenCentreX, ScreenCentreY
    // 0, 0, ScreenWidth, ScreenHeight: the near and far sides of the frame for x and y.
    float edges[4];
    uint64_t key[2];  // by texture path, perspective second; findings clear
};

// All that the renderer hands the rasterizer for one frame, in one record built once a frame:
// the renderer fills in the active camera's projection factors (screen columns and rows per
// unit of x/z and y/z, its ProjScaleX and ProjScaleY) and BeginProjectedFrame derives the rest.
struct FrameContext {
    float projScaleX;
    float projScaleY;
    ProjectionFrame projection;  // set by BeginProjectedFrame from the factors and the screen
};

// One face with RENDER_AFFINE and RENDER_PERSPECTIVE respectively, its corners projected from
// their camera-space positions on the spot with the factors of the frame last begun. A face
// without a texture draws nothing.
void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);

// The draw pass, which projects each vertex once a frame. BeginProjectedFrame begins a frame:
// it fills in frame.projection from the frame's factors and the screen's centre and size, with
// keys that make every vertex's screen record stale, and keeps a copy, which the rasterizer
// draws with until the next frame begins. ProjectVertices projects vertices for one texture path
// at once. DrawProjectedFaces paints
// list[count - 1] first and list[0] last, each face on the path its flags name (RENDER_PERSPECTIVE
// before RENDER_AFFINE, neither: nothing), as DrawPerspectiveFace / DrawAffineFace would, from
// the corners' screen records, projecting any that is stale. Its faces have all three corners
// (as every face a scene holds). From a vertex's projection until the last face is drawn, its
// camera-space position and u, v stay as they are.
void BeginProjectedFrame(FrameContext& frame);
void ProjectVertices(Vertex* vertices, uint32_t count, bool perspective);
void DrawProjectedFaces(Face* const* list, uint32_t count);
