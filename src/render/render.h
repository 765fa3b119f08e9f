// The active scene and its per-frame update.
#pragma once
#include <cstdint>

#include "raster/raster.h"  // ProjScaleX, ProjScaleY: written here, read by projection
#include "scene/scene_types.h"

// A copy of the active scene's head. Its palette stays none: ActivateScene uploads the
// scene's palette instead of keeping it.
extern Scene ActiveScene;
// The frame number to show, written by the timeline before each UpdateScene.
extern float FrameTime;

void ActivateScene(Scene* scene);
// Sets the node list, hierarchy, materials, flare material, face and light counts of
// ActiveScene back to none, as the loader does before each file; the rest stays.
void ResetActiveScene();
void UpdateScene();
// UpdateScene without the pass into camera space: all that a frame which is not drawn leaves
// for the next one (track cursors, hide toggles, composed positions, the view matrix).
void AnimateScene();
void ComputeViewMatrix(Camera& camera);
