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

// Called by the draw pass, farthest face first, for faces with RENDER_AFFINE and
// RENDER_PERSPECTIVE respectively. A face without a texture draws nothing.
void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);
