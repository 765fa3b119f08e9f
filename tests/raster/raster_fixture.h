// The rasterizer's guarded 320 x 200 frame as SpanTarget, textures, and recorders for the
// emitted and filled triangles.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "raster/raster_frame.h"
#include "raster/stages.h"

namespace raster_test {

// Gives each raster test a fresh guarded frame and a log of the triangles the rasterizer reports.
// SetUp fills the frame with kBlank and points the global observer hooks at the recorders, which
// append to shared lists; a test draws, then reads the lists and the pixels. The lists outlive a
// test, so SetUp empties them, and a test that compares two drawings has to clear frame and lists
// in between.
constexpr int kWidth = RasterFrame::kWidth;
constexpr int kHeight = RasterFrame::kHeight;
constexpr int kFrameBytes = RasterFrame::kBytes;
constexpr uint8_t kBlank = 0xEE;  // no test texture holds this value where it is looked for

struct Emitted {
    ClipVertex corner[3];
    int level;
};

inline std::vector<Emitted>& Emissions() {
    static std::vector<Emitted> list;
    return list;
}

inline std::vector<ScreenTriangle>& AffineFills() {
    static std::vector<ScreenTriangle> list;
    return list;
}

inline void RecordEmission(const ClipVertex* const corners[3], int level) {
    // The corners are copied, so a record stays valid after the caller's vertices change or go
    // away.
    Emissions().push_back({{*corners[0], *corners[1], *corners[2]}, level});
}

inline void RecordAffineFill(const ScreenTriangle& triangle) {
    AffineFills().push_back(triangle);
}

// Texel at (column c, row r).
enum class TexturePattern { Column, Row, Ones };

inline std::vector<uint8_t> MakeTexture(TexturePattern pattern) {
    switch (pattern) {
        case TexturePattern::Column:
            return MakeRasterTexture([](int c, int) { return static_cast<uint8_t>(c); });
        case TexturePattern::Row:
            return MakeRasterTexture([](int, int r) { return static_cast<uint8_t>(r); });
        case TexturePattern::Ones:
            break;
    }
    return MakeRasterTexture([](int, int) { return uint8_t{1}; });
}

class RasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        raster_ = std::make_unique<RasterFrame>();
        frame_ = raster_->pixels();
        Clear();
        BeginFrame(100.0f, 100.0f);
        Emissions().clear();
        AffineFills().clear();
        ObserveEmission = RecordEmission;
        ObserveAffineFill = RecordAffineFill;
    }

    void TearDown() override {
        // The hooks are global and would otherwise go on recording draws made after this test.
        ObserveEmission = nullptr;
        ObserveAffineFill = nullptr;
        raster_.reset();
    }

    void Clear() { std::fill(frame_, frame_ + kFrameBytes, kBlank); }
    // A new frame with these projection factors (or the last ones), as the renderer begins one.
    void BeginFrame(float scaleX, float scaleY) {
        context_.projScaleX = scaleX;
        context_.projScaleY = scaleY;
        BeginProjectedFrame(context_);
    }
    void BeginFrame() { BeginProjectedFrame(context_); }
    FrameContext context_ = {};

    bool CanariesIntact() const { return raster_->GuardsIntact(); }

    // Row-major without a bounds check: (2, 1) reads byte 322, and x = 320 reads the next row's
    // first pixel.
    uint8_t At(int x, int y) const { return frame_[y * kWidth + x]; }

    // A pixel painted with the blank value itself counts as undrawn.
    bool Drawn(int x, int y) const { return At(x, y) != kBlank; }

    int DrawnCount() const {
        int n = 0;
        for (int i = 0; i < kFrameBytes; ++i) {
            n += frame_[i] != kBlank;
        }
        return n;
    }

    // Columns drawn in row y as [first, last]; first > last when none.
    std::pair<int, int> RowExtent(int y) const {
        // An untouched row keeps these starting values and returns {320, -1}; gaps between the
        // outermost drawn columns don't show.
        int first = kWidth, last = -1;
        for (int x = 0; x < kWidth; ++x) {
            if (Drawn(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return {first, last};
    }

    std::unique_ptr<RasterFrame> raster_;
    // Borrowed from raster_, so valid only from SetUp until TearDown.
    uint8_t* frame_ = nullptr;
};

}  // namespace raster_test
