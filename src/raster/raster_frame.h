// A 320 x 200 frame of its own for the rasterizer, for the tools, benchmarks, fuzzer and tests
// that draw without a display: it describes the screen (ScreenWidth / Height / Centre,
// RowOffsets, SpanTarget / SpanRowOffsets) as the display does in the show, surrounds the frame
// with guard bytes that catch any write outside it, and puts back what it replaced when it goes.
// Not used by the show.
#pragma once
#include <cstdint>
#include <vector>

class RasterFrame {
  public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;
    static constexpr int kBytes = kWidth * kHeight;
    static constexpr int kGuardBytes = 4096;
    static constexpr uint8_t kGuard = 0xA5;

    RasterFrame();
    ~RasterFrame();
    RasterFrame(const RasterFrame&) = delete;
    RasterFrame& operator=(const RasterFrame&) = delete;

    uint8_t* pixels() { return pixels_; }
    const uint8_t* pixels() const { return pixels_; }
    void Fill(uint8_t value);
    // Every guard byte on both sides still holds kGuard.
    bool GuardsIntact() const;

  private:
    std::vector<uint8_t> memory_;
    uint8_t* pixels_;
    std::vector<uint32_t> rows_;
    // What was there before.
    uint32_t savedWidth_, savedHeight_;
    float savedCentreX_, savedCentreY_;
    uint32_t* savedRows_;
    uint8_t* savedTarget_;
    uint32_t savedSpanRows_[kHeight];
};

// A 256 x 256 texture whose texel at (column c, row r) is pattern(c, r).
std::vector<uint8_t> MakeRasterTexture(uint8_t (*pattern)(int c, int r));
