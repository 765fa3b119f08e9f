// The rasterizer's contract with the renderer: what it reads each frame, and its two entries.
// Clipping, projection and filling of one face into SpanTarget (display.h).
#pragma once

#include "scene/scene_types.h"

// Set by the renderer (ActivateScene, and UpdateScene when the field of view is animated);
// read by ProjectVertex: screen columns per unit of x/z, rows per unit of y/z.
extern float ProjScaleX;
extern float ProjScaleY;

// The camera-space near plane; face collection uses the same constant.
constexpr float NearPlaneZ = 1.0f;

// Called by the draw pass, farthest face first, for faces with RENDER_AFFINE and
// RENDER_PERSPECTIVE respectively. A face without a texture draws nothing.
void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);
