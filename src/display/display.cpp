#include "display/display.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "display/display_internal.h"
#include "display/vbe.h"
#include "platform/fatal.h"
#include "platform/machine.h"
#include "platform/ports.h"

uint32_t ScreenWidth;
uint32_t ScreenHeight;
float ScreenCentreX;
float ScreenCentreY;
uint32_t BytesPerPixel;
uint32_t FrameBytes;
uint32_t FrameDwords;
uint8_t* ScreenMemory;
uint8_t* RenderBuffer;
uint8_t* BackdropBuffer;
uint32_t* RowOffsets;
uint32_t SpanRowOffsets[1024];
uint8_t* SpanTarget;

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

void* HeapAlloc(std::size_t size) {
    return std::malloc(size);
}
void HeapFree(void* block) {
    std::free(block);
}

AlignedPoolAlloc PoolAlloc = HeapAlloc;
AlignedPoolRelease PoolRelease = HeapFree;
void* PoolBlock;
AlignedPoolRelease PoolBlockRelease;  // the release that goes with PoolBlock's allocator
uintptr_t PoolCursor;
uint8_t PoolCount;

}  // namespace

void SetScreenMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    if (!SetScreenModeHardware(width, height, bitsPerPixel)) {
        return;
    }
    ScreenWidth = width;
    ScreenHeight = height;
    ScreenCentreX = static_cast<float>(static_cast<double>(width) * 0.5 + -0.5);
    ScreenCentreY = static_cast<float>(static_cast<double>(height) * 0.5 + -0.5);
    BytesPerPixel = bitsPerPixel / 8;
    // A mode is at most a few MiB (it fits the card's memory), so these products fit.
    FrameBytes = ScreenHeight * ScreenWidth * BytesPerPixel;
    FrameDwords = FrameBytes / 4;

    delete[] RowOffsets;
    RowOffsets = new (std::nothrow) uint32_t[ScreenHeight];
    if (RowOffsets == nullptr) {
        FatalError("Not enough memory for the row offset table.");
    }
    for (uint32_t r = 0; r < ScreenHeight; ++r) {
        RowOffsets[r] = r * ScreenWidth;
    }
    delete[] RenderBuffer;
    RenderBuffer = new (std::nothrow) uint8_t[FrameBytes];
    delete[] BackdropBuffer;
    BackdropBuffer = new (std::nothrow) uint8_t[FrameBytes];
    if (RenderBuffer == nullptr || BackdropBuffer == nullptr) {
        FatalError("Not enough memory for the frame buffers.");
    }
}

void SetSpanTarget(uint32_t width, uint32_t height, uint8_t* buffer) {
    // The table has room for 1024 rows; taller targets are never set up.
    const uint32_t rows = height == 0 ? 1 : (height > 1024 ? 1024 : height);
    for (uint32_t r = 0; r < rows; ++r) {
        SpanRowOffsets[r] = r * width;
    }
    SpanTarget = buffer;
}

void ClearFrame(uint8_t* buffer) {
    if (buffer != nullptr && FrameDwords != 0) {
        std::memset(buffer, 0, size_t{FrameDwords} * 4);
    }
}

void PresentFrame(const uint8_t* buffer) {
    if (buffer != nullptr && ScreenMemory != nullptr && FrameDwords != 0) {
        std::memmove(ScreenMemory, buffer, size_t{FrameDwords} * 4);
    }
    MachineYield();
}

void UploadPalette(const uint8_t* palette) {
    OutPort(kDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) {
        OutPort(kDacData, palette[i]);
    }
}

void SetAlignedPoolAllocator(AlignedPoolAlloc alloc, AlignedPoolRelease release) {
    PoolAlloc = alloc != nullptr ? alloc : HeapAlloc;
    PoolRelease = release != nullptr ? release : HeapFree;
}

void InitAlignedPool() {
    if (PoolBlock != nullptr) {
        PoolBlockRelease(PoolBlock);
        PoolBlock = nullptr;
    }
    PoolBlock = PoolAlloc(kAlignedPoolSize);
    PoolBlockRelease = PoolRelease;
    if (PoolBlock == nullptr) {
        FatalError("Not enough memory for Aligned Buffer.");
    }
    // The first boundary strictly above the start, even when the start is one.
    PoolCursor = (reinterpret_cast<uintptr_t>(PoolBlock) & ~uintptr_t{0xFFFF}) + 0x10000;
    PoolCount = 0;
}

uint8_t* TakeAlignedBlock() {
    if (PoolBlock == nullptr) {
        InitAlignedPool();  // a tool that loads scenes without the start-up sequence
    }
    // The count stops at 51: a caller that survives the fatal error (a test or fuzzer that
    // took it over) must never see it wrap around and hand out memory past the pool.
    if (PoolCount > kAlignedBlockLimit || ++PoolCount > kAlignedBlockLimit) {
        FatalError("Aligned Buffer too small.");
    }
    // The pool block holds the address: the cursor is an offset into it, never a new pointer.
    const uintptr_t offset = PoolCursor - reinterpret_cast<uintptr_t>(PoolBlock);
    PoolCursor += kAlignedBlockSize;
    return static_cast<uint8_t*>(PoolBlock) + offset;
}

void ResetDisplayBuffers() {
    delete[] RowOffsets;
    delete[] RenderBuffer;
    delete[] BackdropBuffer;
    RowOffsets = nullptr;
    RenderBuffer = nullptr;
    BackdropBuffer = nullptr;
    ScreenWidth = ScreenHeight = BytesPerPixel = FrameBytes = FrameDwords = 0;
    ScreenCentreX = ScreenCentreY = 0.0f;
    ScreenMemory = nullptr;
    SpanTarget = nullptr;
    std::memset(SpanRowOffsets, 0, sizeof SpanRowOffsets);
}
