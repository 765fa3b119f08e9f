// One frame of the active scene: the one frame sequence of the show, the tools and the benches.
#pragma once
#include <cstdint>

// Draws the active scene at frame time `time` into RenderBuffer (the rasterizer's SpanTarget)
// and presents it: FrameTime := time, UpdateScene, CollectFaces, then RenderBuffer filled with
// FrameBytes of `backdrop` or, without one, cleared, then DrawScene.
void DrawSceneFrame(float time, const uint8_t* backdrop);
