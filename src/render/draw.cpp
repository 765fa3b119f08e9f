// The draw pass: painter's order, farthest face first.
#include "render/draw.h"

#include "display/display.h"
#include "raster/raster.h"
#include "render/collect.h"
#include "render/render.h"

// Every vertex of the meshes that CollectFaces gathers from (a mesh wholly before the near
// plane has kept last frame's camera space and gives no face), projected for the path its
// mesh's faces take. A face on the other path projects its corners again when drawn.
static void ProjectVisibleMeshes() {
    for (SceneNode* node = ActiveScene.nodes; node != nullptr; node = node->next) {
        if (node->type != NODE_MESH || node->object == nullptr) {
            continue;
        }
        MeshObject& m = *static_cast<MeshObject*>(node->object);
        if ((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) != 0 ||
            m.faces == nullptr || m.vertices == nullptr || m.beforeNearPlane) {
            continue;
        }
        ProjectVertices(m.vertices, m.vertexCount, (m.renderFlags & RENDER_PERSPECTIVE) != 0);
    }
}

void DrawScene() {
    BeginProjectedFrame();
    ProjectVisibleMeshes();
    DrawProjectedFaces(SortList, SortCount);
    PresentFrame(RenderBuffer);
}
