// The draw pass: painter's order, farthest face first.
#include "render/draw.h"

#include "display/display.h"
#include "raster/raster.h"
#include "render/collect.h"

void DrawScene() {
    DrawProjectedFaces(SortList, SortCount);
    PresentFrame(RenderBuffer);
}
