// The per-frame projection pass of the draw pass.
#include "raster/projection.h"

ProjectionFrame Projection;

namespace {

// Frames begun since start; keys are made from it, so it must not wrap (2^57 frames).
uint64_t ProjectedFrames = 0;

template <bool Perspective>
void ProjectAll(Vertex* vertices, uint32_t count) {
    // A copy the stores into the vertices cannot alias, so its fields stay in registers.
    const ProjectionFrame frame = Projection;
    for (uint32_t i = 0; i < count; ++i) {
        ProjectToScreen<Perspective>(vertices[i], frame);
    }
}

}  // namespace

void BeginProjectedFrame() {
    ProjectedFrames += 1;
    Projection.scale[0] = ProjScaleX;
    Projection.scale[1] = -static_cast<double>(ProjScaleY);
    Projection.centre[0] = ScreenCentreX;
    Projection.centre[1] = ScreenCentreY;
    Projection.edges[0] = 0.0f;
    Projection.edges[1] = 0.0f;
    Projection.edges[2] = static_cast<float>(ScreenWidth);
    Projection.edges[3] = static_cast<float>(ScreenHeight);
    Projection.key[0] = ProjectedFrames << kScreenFrameShift;
    Projection.key[1] = (ProjectedFrames << kScreenFrameShift) | kScreenPerspective;
}

void ProjectVertices(Vertex* vertices, uint32_t count, bool perspective) {
    if (perspective) {
        ProjectAll<true>(vertices, count);
    } else {
        ProjectAll<false>(vertices, count);
    }
}
