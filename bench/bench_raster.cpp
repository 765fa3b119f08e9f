// The span fillers on long spans (a triangle over most of the frame), and whole faces through
// the clip pipeline. Items processed are filled pixels, so the rates read as pixels per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "raster/raster_bench.h"
#include "raster/raster_frame.h"
#include "raster/stages.h"

namespace {

struct BenchFrame {
    RasterFrame raster;
    std::vector<uint8_t> texture =
        MakeRasterTexture([](int c, int r) { return static_cast<uint8_t>(r ^ c); });
    FrameContext context = {386.27f, 321.9f, {}};
    BenchFrame() { BeginProjectedFrame(context); }
    uint8_t* frame() { return raster.pixels(); }
};

void BM_FillAffine(benchmark::State& state) {
    BenchFrame f;
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += BenchFillAffine(f.frame(), f.texture.data(), 64) * 64;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
}
BENCHMARK(BM_FillAffine);

void BM_FillPerspective(benchmark::State& state) {
    BenchFrame f;
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels += BenchFillPerspective(f.frame(), f.texture.data(), 64) * 64;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
}
BENCHMARK(BM_FillPerspective);

// A face crossing the near plane and the left and right edges: clipping plus filling.
template <bool Perspective>
void BM_DrawClippedFace(benchmark::State& state) {
    BenchFrame f;
    Vertex v[3] = {};
    v[0].cameraPosition = {-3.0f, -1.0f, 0.5f};
    v[1].cameraPosition = {4.0f, 0.2f, 6.0f};
    v[2].cameraPosition = {-2.0f, 1.5f, 8.0f};
    v[1].u = 255.0f;
    v[2].v = 255.0f;
    Face face = {};
    face.a = &v[0];
    face.b = &v[1];
    face.c = &v[2];
    face.texture = f.texture.data();
    for (auto _ : state) {
        if (Perspective) {
            DrawPerspectiveFace(face);
        } else {
            DrawAffineFace(face);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawClippedFace<false>)->Name("BM_DrawClippedFace/affine");
BENCHMARK(BM_DrawClippedFace<true>)->Name("BM_DrawClippedFace/perspective");

}  // namespace
