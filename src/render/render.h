// The active scene and its per-frame update.
#pragma once
#include <cstdint>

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
extern float ProjScaleX;
extern float ProjScaleY;
// The frame number to show, written by the timeline before each UpdateScene.
extern float FrameTime;

void ActivateScene(Scene* scene);
void UpdateScene();
// UpdateScene without the pass into camera space: all that a frame which is not drawn leaves
// for the next one (track cursors, hide toggles, composed positions, the view matrix).
void AnimateScene();
void ComputeViewMatrix(Camera& camera);
