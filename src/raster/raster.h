// Clipping, projection and filling of one face into SpanTarget.
#pragma once

#include "scene/scene_types.h"

constexpr float NearPlaneZ = 1.0f;

void DrawAffineFace(const Face& face);
void DrawPerspectiveFace(const Face& face);
