// The renderer's per-frame work on a synthetic mesh: the camera-space update and the face
// collection with its radix sort. Both should grow linearly with the faces.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "anim/vecmath.h"
#include "display/display.h"
#include "render/collect.h"
#include "render/render.h"

namespace {

// A wavy sheet of side x side quads in front of the camera, two faces per quad, facing it.
struct SheetScene {
    // The mesh, nodes and scene below hold pointers into these vectors and to each other, so a
    // SheetScene must not be copied, moved or have its vectors resized once built.
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    MeshObject mesh = {};
    Camera camera = {};
    SceneNode node = {};
    HierarchyNode meshNode = {};
    HierarchyNode cameraNode = {};
    Scene scene = {};

    explicit SheetScene(int side) {
        // A side of 16 needs 17 x 17 = 289 vertices and gives 512 faces.
        const int n = side + 1;
        vertices.resize(static_cast<size_t>(n) * n);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                Vertex& v = vertices[static_cast<size_t>(y) * n + x];
                v = {};
                // Maps columns 0..side to -10..10 and rows to -7..7, so a larger side makes a
                // finer sheet of the same size. A side of 0 would divide by zero.
                const float fx = static_cast<float>(x) / side * 20 - 10;
                const float fy = static_cast<float>(y) / side * 14 - 7;
                v.position = {fx, fy, std::sin(fx) * std::cos(fy)};
                v.normal = {0, 0, -1};
                v.u = static_cast<float>(x * 8);
                v.v = static_cast<float>(y * 8);
            }
        }
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // With side 16 the first quad has corners 0, 1, 17 and 18. Its faces are 0, 1, 18
                // and 0, 18, 17, sharing the diagonal and the same winding.
                Vertex* a = &vertices[static_cast<size_t>(y) * n + x];
                Vertex* b = a + 1;
                Vertex* c = a + n;
                Vertex* d = c + 1;
                for (auto [p, q, r] : {std::array<Vertex*, 3>{a, b, d}, {a, d, c}}) {
                    Face f = {};
                    f.a = p;
                    f.b = q;
                    f.c = r;
                    f.normal = {0, 0, 1};
                    f.flags = RENDER_AFFINE;
                    faces.push_back(f);
                }
            }
        }
        // Taken only now, since push_back may have moved the faces while the list grew.
        mesh.vertices = vertices.data();
        mesh.faces = faces.data();
        mesh.vertexCount = static_cast<uint32_t>(vertices.size());
        mesh.faceCount = static_cast<uint32_t>(faces.size());
        mesh.renderFlags = RENDER_AFFINE | RENDER_ENVMAP;
        mesh.scale = {1, 1, 1};
        mesh.position = {0, 0, 20};
        QuatIdentity(mesh.rotation);
        camera.target = {0, 0, 20};
        camera.fov = 60;
        node.type = NODE_MESH;
        node.object = &mesh;
        meshNode.kind = HIER_OBJECT;
        meshNode.object = &mesh;
        // The hierarchy is a linked list: the mesh first, then the camera.
        meshNode.next = &cameraNode;
        cameraNode.kind = HIER_CAMERA;
        cameraNode.object = &camera;
        scene.nodes = &node;
        scene.hierarchy = &meshNode;
        scene.camera = &camera;
        scene.faceCount = mesh.faceCount;
        ScreenWidth = 320;
        ScreenHeight = 200;
        // UpdateScene and CollectFaces take no scene argument and work on the one activated here,
        // so this object must outlive their calls.
        ActivateScene(&scene);
    }
};

void BM_UpdateScene(benchmark::State& state) {
    SheetScene s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Set before each update so that every iteration evaluates the same moment.
        FrameTime = 0;
        UpdateScene();
        benchmark::DoNotOptimize(s.vertices[0].cameraPosition);
    }
    // The inverted rate is time per face in seconds: 1000 iterations over 512 faces in 2.56 ms
    // give 5e-9, that is 5 ns.
    state.counters["ns_per_face"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * s.faces.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 512 and 8192 faces; with linear cost the time per face stays about level.
BENCHMARK(BM_UpdateScene)->Arg(16)->Arg(64);

void BM_CollectFaces(benchmark::State& state) {
    SheetScene s(static_cast<int>(state.range(0)));
    FrameTime = 0;
    // Done once outside the loop, so only collecting and sorting are timed.
    UpdateScene();
    for (auto _ : state) {
        CollectFaces();
        benchmark::DoNotOptimize(SortList[0]);
    }
    state.counters["ns_per_face"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * s.faces.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectFaces)->Arg(16)->Arg(64);

}  // namespace
