// The display layer's share of every frame: clearing the render buffer and presenting it
// (the copy to the mapped frame buffer; the yield that follows is the machine's), and a
// palette upload through the DAC ports.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/display.h"
#include "display/vbe.h"
#include "platform/pc.h"

namespace {

void SetUpDisplay(const char* card) {
    ResetDisplay();
    PcPowerOn(card);
    InitDisplay();
    SetScreenMode(320, 200, 8);
}

void BM_ClearFrame(benchmark::State& state) {
    SetUpDisplay("vbe2");
    for (auto _ : state) {
        ClearFrame(RenderBuffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FrameBytes);
}
BENCHMARK(BM_ClearFrame);

void BM_PresentFrameCopy(benchmark::State& state) {
    SetUpDisplay("vbe2");
    std::memset(RenderBuffer, 7, FrameBytes);
    for (auto _ : state) {
        // The copy PresentFrame makes, without its yield (which moves the virtual clock).
        std::memcpy(ScreenMemory, RenderBuffer, size_t{FrameDwords} * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FrameBytes);
}
BENCHMARK(BM_PresentFrameCopy);

void BM_UploadPalette(benchmark::State& state) {
    SetUpDisplay("vga");
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        palette[i] = static_cast<uint8_t>(i & 0x3F);
    }
    for (auto _ : state) {
        UploadPalette(palette);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UploadPalette);

}  // namespace
