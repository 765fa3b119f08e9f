// The active scene and its per-frame update.
#pragma once
#include <cstdint>

#include "raster/raster.h"
#include "records/scene.h"

// A copy of the active scene's head. Its palette stays none: ActivateScene uploads the
// scene's palette instead of keeping it.
extern Scene ActiveScene;
// The frame number to show, written before each UpdateScene (DrawSceneFrame, render/frame.h).
extern float FrameTime;
// Screen columns and rows per unit of x/z and y/z for the active camera: set by ActivateScene,
// and by UpdateScene when the field of view is animated.
extern float ProjScaleX;
extern float ProjScaleY;
// The frame the rasterizer is handed, built by each UpdateScene from ProjScaleX and ProjScaleY
// (BeginProjectedFrame); the pass into camera space and collection read its projection.
extern FrameContext RenderFrame;

void ActivateScene(Scene* scene);
// Sets the node list, hierarchy, materials, flare material, face and light counts of
// ActiveScene back to none; the rest stays. The loader does so before each file, through
// SceneHeadReset (records/scene.h), which ActivateScene sets.
void ResetActiveScene();
void UpdateScene();
// UpdateScene without the pass into camera space: all that a frame which is not drawn leaves
// for the next one (track cursors, hide toggles, composed positions, the view matrix).
void AnimateScene();
void ComputeViewMatrix(Camera& camera);
