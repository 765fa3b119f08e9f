// Clipping, projection and filling of one face into SpanTarget.
#pragma once

#include "scene/scene_types.h"

constexpr float NearPlaneZ = 1.0f;
// Screen columns and rows per unit of x/z and y/z: render sets them for the active camera,
// projection reads them. They live here so that raster needs nothing from the room above it.
extern float ProjScaleX;
extern float ProjScaleY;

void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);
