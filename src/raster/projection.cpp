// The per-frame projection pass of the draw pass.
#include "raster/projection.h"

#include "raster/stages.h"

FrameContext DrawnFrame;

namespace {

// Frames begun since start; keys are made from it, so it must not wrap (2^57 frames).
uint64_t ProjectedFrames = 0;

template <bool Perspective>
void ProjectAll(Vertex* vertices, uint32_t count) {
    // A copy the stores into the vertices cannot alias, so its fields stay in registers.
    const ProjectionFrame frame = DrawnFrame.projection;
    for (uint32_t i = 0; i < count; ++i) {
        ProjectToScreen<Perspective>(vertices[i], frame);
    }
}

}  // namespace

void BeginProjectedFrame(FrameContext& frame) {
    ProjectedFrames += 1;
    ProjectionFrame& p = frame.projection;
    p.scale[0] = frame.projScaleX;
    p.scale[1] = -static_cast<double>(frame.projScaleY);
    p.centre[0] = ScreenCentreX;
    p.centre[1] = ScreenCentreY;
    p.edges[0] = 0.0f;
    p.edges[1] = 0.0f;
    p.edges[2] = static_cast<float>(ScreenWidth);
    p.edges[3] = static_cast<float>(ScreenHeight);
    p.key[0] = ProjectedFrames << kScreenFrameShift;
    p.key[1] = (ProjectedFrames << kScreenFrameShift) | kScreenPerspective;
    DrawnFrame = frame;
}

void ProjectVertices(Vertex* vertices, uint32_t count, bool perspective) {
    if (perspective) {
        ProjectAll<true>(vertices, count);
    } else {
        ProjectAll<false>(vertices, count);
    }
}
