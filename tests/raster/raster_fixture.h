// A 320 x 200 frame with canary bytes on both sides as SpanTarget, the screen description the
// rasterizer reads, textures, and recorders for the emitted and filled triangles.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "raster/stages.h"

namespace raster_test {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kFrameBytes = kWidth * kHeight;
constexpr int kCanaryBytes = 4096;
constexpr uint8_t kCanary = 0xA5;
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
    Emissions().push_back({{*corners[0], *corners[1], *corners[2]}, level});
}

inline void RecordAffineFill(const ScreenTriangle& triangle) {
    AffineFills().push_back(triangle);
}

// Texel at (column c, row r).
enum class TexturePattern { Column, Row, Ones };

inline std::vector<uint8_t> MakeTexture(TexturePattern pattern) {
    std::vector<uint8_t> texture(65536);
    for (int r = 0; r < 256; ++r) {
        for (int c = 0; c < 256; ++c) {
            texture[r * 256 + c] = pattern == TexturePattern::Column ? static_cast<uint8_t>(c)
                                   : pattern == TexturePattern::Row  ? static_cast<uint8_t>(r)
                                                                     : 1;
        }
    }
    return texture;
}

class RasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memory_.assign(kFrameBytes + 2 * kCanaryBytes, kCanary);
        frame_ = memory_.data() + kCanaryBytes;
        Clear();
        rows_.resize(kHeight);
        for (int r = 0; r < kHeight; ++r) {
            rows_[r] = static_cast<uint32_t>(r * kWidth);
        }
        savedRows_ = RowOffsets;
        savedTarget_ = SpanTarget;
        RowOffsets = rows_.data();
        SetSpanTarget(kWidth, kHeight, frame_);
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        ScreenCentreX = 159.5f;
        ScreenCentreY = 99.5f;
        ProjScaleX = 100.0f;
        ProjScaleY = 100.0f;
        Emissions().clear();
        AffineFills().clear();
        ObserveEmission = RecordEmission;
        ObserveAffineFill = RecordAffineFill;
    }

    void TearDown() override {
        ObserveEmission = nullptr;
        ObserveAffineFill = nullptr;
        RowOffsets = savedRows_;
        SpanTarget = savedTarget_;
    }

    void Clear() { std::fill(frame_, frame_ + kFrameBytes, kBlank); }

    bool CanariesIntact() const {
        for (int i = 0; i < kCanaryBytes; ++i) {
            if (memory_[i] != kCanary || memory_[kCanaryBytes + kFrameBytes + i] != kCanary) {
                return false;
            }
        }
        return true;
    }

    uint8_t At(int x, int y) const { return frame_[y * kWidth + x]; }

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
        int first = kWidth, last = -1;
        for (int x = 0; x < kWidth; ++x) {
            if (Drawn(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return {first, last};
    }

    std::vector<uint8_t> memory_;
    uint8_t* frame_ = nullptr;
    std::vector<uint32_t> rows_;
    uint32_t* savedRows_ = nullptr;
    uint8_t* savedTarget_ = nullptr;
};

}  // namespace raster_test
