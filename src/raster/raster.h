// The rasterizer's contract with the renderer: what it reads each frame, and its two entries.
// Clipping, projection and filling of one face into SpanTarget (display.h).
#pragma once

#include "scene/scene_types.h"

// The camera-space near plane; face collection uses the same constant.
constexpr float NearPlaneZ = 1.0f;

// Screen columns and rows per unit of x/z and y/z: render sets them for the active camera
// (ActivateScene, and UpdateScene when the field of view is animated), projection reads them.
// They live here so that raster needs nothing from the room above it.
extern float ProjScaleX;
extern float ProjScaleY;

// One face with RENDER_AFFINE and RENDER_PERSPECTIVE respectively, its corners projected from
// their camera-space positions on the spot. A face without a texture draws nothing.
void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);

// The draw pass, which projects each vertex once a frame. BeginProjectedFrame makes every
// vertex's screen record stale and takes the projection factors and the screen's size;
// ProjectVertices projects vertices for one texture path at once. DrawProjectedFaces paints
// list[count - 1] first and list[0] last, each face on the path its flags name (RENDER_PERSPECTIVE
// before RENDER_AFFINE, neither: nothing), as DrawPerspectiveFace / DrawAffineFace would, from
// the corners' screen records, projecting any that is stale. Its faces have all three corners
// (as every face a scene holds). From a vertex's projection until the last face is drawn, its
// camera-space position and u, v stay as they are.
void BeginProjectedFrame();
void ProjectVertices(Vertex* vertices, uint32_t count, bool perspective);
void DrawProjectedFaces(Face* const* list, uint32_t count);
