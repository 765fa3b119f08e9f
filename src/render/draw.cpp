// The draw pass: painter's order, farthest face first.
#include "render/draw.h"

#include "display/display.h"
#include "raster/raster.h"
#include "render/collect.h"

void DrawScene() {
    for (uint32_t i = SortCount; i-- > 0;) {
        const Face& f = *SortList[i];
        // A face whose material has no picture has nothing to paint.
        if (f.texture == nullptr) {
            continue;
        }
        if ((f.flags & RENDER_PERSPECTIVE) != 0) {
            DrawPerspectiveFace(f);
        } else if ((f.flags & RENDER_AFFINE) != 0) {
            DrawAffineFace(f);
        }
    }
    PresentFrame(RenderBuffer);
}
