// The span fillers on the show's own triangles: each scene of the content pack is played once
// with every emitted triangle recorded, then the recording is drawn again by the fillers alone.
// Items processed are pixels, so the rates read as pixels per second; the counters give the
// shape of the work (pixels and rows per triangle). Under callgrind, instructions per pixel are
// the inclusive cost of ReplayShowTriangles divided by the pixels counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/vbe.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/pc.h"
#include "raster/stages.h"
#include "render/frame.h"
#include "render/render.h"
#include "scene/scene_loader.h"

namespace {

constexpr const char* kScenes[] = {"scenes\\cred.3ds", "scenes\\bah.3ds", "scenes\\bah2.3ds",
                                   "scenes\\dog.3ds", "scenes\\bird.3ds"};

struct PerspectiveTriangle {
    ClipVertex corner[3];
    uint8_t* texture;
    bool newFace;  // the face's first triangle: the gradients are computed afresh
};

struct Recording {
    std::vector<PerspectiveTriangle> perspective;
    std::vector<ScreenTriangle> affine;
    uint64_t perspectivePixels = 0;
    uint64_t affinePixels = 0;
    uint64_t perspectiveRows = 0;
    uint64_t affineRows = 0;
};

Recording* Recorder = nullptr;

void RecordEmission(const ClipVertex* const corners[3], int) {
    // Only the perspective path's emissions are kept here; the affine path is recorded after
    // its integer re-clip, as FillAffine sees it.
    if (PerspectiveState.texture == nullptr || Recorder == nullptr) {
        return;
    }
    PerspectiveTriangle t;
    for (int i = 0; i < 3; ++i) {
        t.corner[i] = *corners[i];
    }
    t.texture = PerspectiveState.texture;
    t.newFace = PerspectiveState.gradientsValid == 0;
    Recorder->perspective.push_back(t);
}

void RecordAffineFill(const ScreenTriangle& triangle) {
    Recorder->affine.push_back(triangle);
}

void DrawPerspective(const PerspectiveTriangle& t) {
    const ClipVertex* const corners[3] = {&t.corner[0], &t.corner[1], &t.corner[2]};
    if (t.newFace) {
        BeginPerspectiveFace(t.texture);  // later triangles of the face share its texture
    }
    SetupPerspective(corners);
}

// Pixels and rows one triangle draws: filled alone, with a texture of ones, into a clear frame.
// Only the rows between its top and bottom corner can hold its pixels.
void Measure(uint8_t* frame, int32_t top, int32_t bottom, void (*fill)(const void*),
             const void* triangle, uint64_t& pixels, uint64_t& rows) {
    top = std::clamp(top, 0, 199);
    bottom = std::clamp(bottom, 0, 199);
    fill(triangle);
    for (int32_t y = top; y <= bottom; ++y) {
        uint32_t inRow = 0;
        for (uint32_t x = 0; x < 320; ++x) {
            inRow += frame[y * 320 + x];
            frame[y * 320 + x] = 0;
        }
        pixels += inRow;
        rows += inRow != 0;
    }
}

void PrepareDisplay() {
    static bool ready = false;
    if (!ready) {
        SetDataRoot(DRUML_BINARY_DIR "/pack");
        PcPowerOn("vbe2");
        InitAlignedPool();
        InitDisplay();
        SetScreenMode(320, 200, 8);
        SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
        ready = true;
    }
}

const Recording& SceneRecording(int index) {
    static Recording recordings[5];
    static bool done[5] = {};
    Recording& r = recordings[index];
    if (done[index]) {
        return r;
    }
    done[index] = true;
    PrepareDisplay();
    Scene* scene = LoadScene(kScenes[index], 9);
    ActivateScene(scene);
    Recorder = &r;
    ObserveEmission = RecordEmission;
    ObserveAffineFill = RecordAffineFill;
    for (int f = scene->firstFrame; f <= scene->lastFrame; ++f) {
        DrawSceneFrame(static_cast<float>(f), nullptr);
    }
    ObserveEmission = nullptr;
    ObserveAffineFill = nullptr;
    Recorder = nullptr;

    static uint8_t ones[65536];
    std::memset(ones, 1, sizeof ones);
    std::memset(RenderBuffer, 0, 320 * 200);
    for (PerspectiveTriangle t : r.perspective) {
        t.texture = ones;
        const int32_t top =
            CpuTruncToInt32(std::min({t.corner[0].y, t.corner[1].y, t.corner[2].y}));
        const int32_t bottom =
            CpuTruncToInt32(std::max({t.corner[0].y, t.corner[1].y, t.corner[2].y}));
        Measure(
            RenderBuffer, top, bottom,
            [](const void* p) { DrawPerspective(*static_cast<const PerspectiveTriangle*>(p)); }, &t,
            r.perspectivePixels, r.perspectiveRows);
    }
    for (ScreenTriangle t : r.affine) {
        t.texture = ones;
        const int32_t top = std::min({t.corner[0].y, t.corner[1].y, t.corner[2].y});
        const int32_t bottom = std::max({t.corner[0].y, t.corner[1].y, t.corner[2].y});
        Measure(
            RenderBuffer, top, bottom,
            [](const void* p) { FillAffine(*static_cast<const ScreenTriangle*>(p)); }, &t,
            r.affinePixels, r.affineRows);
    }
    return r;
}

}  // namespace

// Not static, so that callgrind can toggle on it.
__attribute__((noinline)) void ReplayShowTriangles(const Recording& r, bool perspective) {
    if (perspective) {
        for (const PerspectiveTriangle& t : r.perspective) {
            DrawPerspective(t);
        }
    } else {
        for (const ScreenTriangle& t : r.affine) {
            FillAffine(t);
        }
    }
}

namespace {

void BM_ShowTriangles(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const bool perspective = state.range(1) != 0;
    const Recording& r = SceneRecording(index);
    const uint64_t pixels = perspective ? r.perspectivePixels : r.affinePixels;
    const uint64_t rows = perspective ? r.perspectiveRows : r.affineRows;
    const size_t triangles = perspective ? r.perspective.size() : r.affine.size();
    for (auto _ : state) {
        ReplayShowTriangles(r, perspective);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(kScenes[index] + 7) + (perspective ? " perspective" : " affine"));
    state.SetItemsProcessed(static_cast<int64_t>(pixels) * state.iterations());
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["px/tri"] = triangles ? static_cast<double>(pixels) / triangles : 0.0;
    state.counters["px/row"] = rows ? static_cast<double>(pixels) / rows : 0.0;
}
BENCHMARK(BM_ShowTriangles)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

}  // namespace
