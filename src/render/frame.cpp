// One frame of the active scene, in the order the show draws it.
#include "render/frame.h"

#include <cstring>

#include "display/display.h"
#include "render/collect.h"
#include "render/draw.h"
#include "render/render.h"

void DrawSceneFrame(float time, const uint8_t* backdrop) {
    FrameTime = time;
    UpdateScene();
    CollectFaces();
    if (backdrop != nullptr) {
        std::memcpy(RenderBuffer, backdrop, FrameBytes);
    } else {
        ClearFrame(RenderBuffer);
    }
    DrawScene();
}
