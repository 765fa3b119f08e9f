// The rasterizer over arbitrary bytes: each 64-byte record is a face (camera-space corners with
// u, v, projection scales) drawn on both paths, by the single-face entries and by the draw pass
// (whose emissions must be the same to the bit), then the same corners straight into the screen
// stages as projected points. A guarded frame catches any write outside it. Only the first
// kMostFaces records count: more faces in one input reach no new code, only higher hit counts,
// which the fuzzer would reward with ever longer and slower inputs (fuzz/run.sh caps the length
// to match).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "raster/raster_frame.h"
#include "raster/stages.h"

namespace {

struct Harness {
    RasterFrame frame;
    std::vector<uint8_t> texture =
        MakeRasterTexture([](int c, int r) { return static_cast<uint8_t>((r * 256 + c) * 7); });
    void Check() const {
        if (!frame.GuardsIntact()) {
            std::abort();
        }
    }
};

// Every emission's corners and level, as bytes.
std::vector<uint8_t> Emitted;

void RecordEmission(const ClipVertex* const corners[3], int level) {
    for (int i = 0; i < 3; ++i) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(corners[i]);
        Emitted.insert(Emitted.end(), bytes, bytes + sizeof(ClipVertex));
    }
    Emitted.push_back(static_cast<uint8_t>(level));
}

float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    constexpr size_t kRecord = 3 * 5 * 4 + 4;
    constexpr size_t kMostFaces = 4;
    const size_t end = std::min(size, kMostFaces * kRecord);
    for (size_t at = 0; at + kRecord <= end; at += kRecord) {
        const uint8_t* p = data + at;
        Vertex v[3] = {};
        ClipVertex projected[3];
        for (int i = 0; i < 3; ++i) {
            const uint8_t* q = p + i * 20;
            v[i].cameraPosition = {FloatAt(q), FloatAt(q + 4), FloatAt(q + 8)};
            v[i].u = FloatAt(q + 12);
            v[i].v = FloatAt(q + 16);
            projected[i] = {v[i].cameraPosition.x, v[i].cameraPosition.y, v[i].cameraPosition.z,
                            v[i].u, v[i].v};
        }
        // Projection scales from a small table, so faces land on screen often enough.
        const float scales[4] = {386.27f, 1.0f, 50000.0f, -200.0f};
        FrameContext frame = {scales[p[60] & 3], scales[(p[60] >> 2) & 3], {}};
        BeginProjectedFrame(frame);
        Face face = {};
        face.a = &v[0];
        face.b = &v[1];
        face.c = &v[2];
        face.texture = harness.texture.data();
        ObserveEmission = RecordEmission;
        Emitted.clear();
        DrawAffineFace(face);
        DrawPerspectiveFace(face);
        const std::vector<uint8_t> single = Emitted;
        Emitted.clear();
        BeginProjectedFrame(frame);
        ProjectVertices(v, 3, (p[61] & 2) != 0);  // the other path projects for itself
        Face* const list[1] = {&face};
        face.flags = RENDER_AFFINE;
        DrawProjectedFaces(list, 1);
        face.flags = RENDER_PERSPECTIVE;
        DrawProjectedFaces(list, 1);
        ObserveEmission = nullptr;
        if (Emitted != single) {
            std::abort();
        }
        const ClipVertex* const corners[3] = {&projected[0], &projected[1], &projected[2]};
        BeginAffineFace(harness.texture.data());
        BeginPerspectiveFace(harness.texture.data());
        PerspectiveState.gradientsValid = p[61] & 1;  // a stale cache, as a later triangle sees it
        ClipTriangleAffine(corners, 1 + (p[62] % 3));
        ClipTrianglePerspective(corners, 1 + (p[63] % 3));
        harness.Check();
    }
    return 0;
}
