// The fill-rate measurement behind druml-tool bench: one large triangle per filler, long spans.
#include "raster/raster_bench.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "raster/raster_frame.h"
#include "raster/stages.h"

namespace {

// Measures how fast the affine and perspective fillers cover pixels, each with one fixed triangle.
// The measurement calls a bench entry with growing batches, and that entry hands its draw function
// to Run, which counts the triangle's pixels once and then draws it count times. The draws go
// through the shared AffineTriangle and PerspectiveState and write wherever SpanTarget points, so
// a RasterFrame must describe the screen meanwhile.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;

void DrawAffineScene(uint8_t* texture) {
    ScreenTriangle& t = AffineTriangle;
    t.texture = texture;
    t.corner[0] = {0, 0, 0, 0};
    t.corner[1] = {319, 20, 300, 40};
    t.corner[2] = {12, 199, 30, 260};
    FillAffine(t);
}

void DrawPerspectiveScene(uint8_t* texture) {
    // A plane receding to the right: w falls from 1 to 1/4 across the screen.
    const ClipVertex a = {0.5f, 0.5f, 1.0f, 0.0f, 0.0f};
    // The third value is w, and u and v are stored already multiplied by it: texel (300, 40) at w
    // = 0.25 becomes (75, 10).
    const ClipVertex b = {319.4f, 20.0f, 0.25f, 300.0f * 0.25f, 40.0f * 0.25f};
    const ClipVertex c = {12.0f, 199.4f, 0.9f, 30.0f * 0.9f, 260.0f * 0.9f};
    const ClipVertex* const corners[3] = {&a, &b, &c};
    // Clears the gradient cache, so the gradients are computed anew for each triangle drawn.
    BeginPerspectiveFace(texture);
    SetupPerspective(corners);
}

// Pixels the scene covers: drawn once with a texture of ones into a cleared frame.
uint64_t CountPixels(uint8_t* frame, void (*draw)(uint8_t*)) {
    static uint8_t ones[65536];
    std::memset(ones, 1, sizeof ones);
    std::memset(frame, 0, kWidth * kHeight);
    draw(ones);
    uint64_t pixels = 0;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
        // Each covered pixel holds 1, so the sum is the number of pixels, with one drawn twice
        // still counted once.
        pixels += frame[i];
    }
    return pixels;
}

uint64_t Run(uint8_t* frame, uint8_t* texture, uint32_t count, void (*draw)(uint8_t*)) {
    SpanTarget = frame;
    const uint64_t pixels = CountPixels(frame, draw);
    for (uint32_t i = 0; i < count; ++i) {
        draw(texture);
    }
    return pixels;
}

}  // namespace

uint64_t BenchFillAffine(uint8_t* frame, uint8_t* texture, uint32_t count) {
    return Run(frame, texture, count, DrawAffineScene);
}

uint64_t BenchFillPerspective(uint8_t* frame, uint8_t* texture, uint32_t count) {
    return Run(frame, texture, count, DrawPerspectiveScene);
}

RasterFillRates MeasureRasterFillRates(double secondsPerFiller) {
    RasterFrame frame;
    std::vector<uint8_t> texture =
        MakeRasterTexture([](int c, int r) { return static_cast<uint8_t>(r ^ c); });

    RasterFillRates rates{};
    const auto measure = [&](uint64_t (*bench)(uint8_t*, uint8_t*, uint32_t)) {
        using Clock = std::chrono::steady_clock;
        uint64_t pixels = 0;
        uint64_t triangles = 0;
        uint32_t batch = 16;
        const Clock::time_point start = Clock::now();
        double elapsed = 0.0;
        // The test comes after the batch, so even a time of zero draws 16 triangles. Doubling
        // makes the counting pass inside each bench call weigh less and less: three calls draw 16
        // + 32 + 64 = 112 triangles.
        do {
            pixels = bench(frame.pixels(), texture.data(), batch);
            triangles += batch;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            batch *= 2;
        } while (elapsed < secondsPerFiller);
        rates.pixelsPerTriangle = pixels;
        // For example, 30,000 pixels times 112 triangles in 0.01 s gives 336 million pixels per
        // second.
        return static_cast<double>(pixels) * static_cast<double>(triangles) / elapsed / 1e6;
    };
    rates.affineMpixelsPerSecond = measure(BenchFillAffine);
    rates.perspectiveMpixelsPerSecond = measure(BenchFillPerspective);
    return rates;
}
