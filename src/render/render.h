// The active scene and its per-frame update.
#pragma once
#include <cstdint>

#include "raster/raster.h"  // ProjScaleX, ProjScaleY: the rasterizer's inputs, written here
#include "scene/scene_types.h"

// A copy of the active scene's head (every field but the palette).
struct ActiveSceneState {
    SceneNode* nodes;
    HierarchyNode* hierarchy;
    Material* materials;
    Material* flareMaterial;
    uint32_t faceCount;
    uint32_t lightCount;
    Camera* camera;
    uint16_t firstFrame;
    uint16_t lastFrame;
    float frameSpan;
    uint16_t flareSize;
};

extern ActiveSceneState ActiveScene;
// The frame number to show, written by the timeline before each UpdateScene.
extern float FrameTime;

void ActivateScene(Scene* scene);
void UpdateScene();
void ComputeViewMatrix(Camera& camera);
