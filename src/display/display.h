// The screen description, the off-screen frames, clear / present / palette upload, and the
// pool of 64 KB-aligned texture blocks.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint32_t ScreenWidth;
extern uint32_t ScreenHeight;
extern float ScreenCentreX;
extern float ScreenCentreY;
extern uint32_t BytesPerPixel;
extern uint32_t FrameBytes;
extern uint32_t FrameDwords;
extern uint8_t* ScreenMemory;
extern uint8_t* RenderBuffer;
extern uint8_t* BackdropBuffer;
extern uint32_t* RowOffsets;
extern uint32_t SpanRowOffsets[1024];
extern uint8_t* SpanTarget;

void SetScreenMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
void SetSpanTarget(uint32_t width, uint32_t height, uint8_t* buffer);
void ClearFrame(uint8_t* buffer);
void PresentFrame(const uint8_t* buffer);
void UploadPalette(const uint8_t* palette);
void InitAlignedPool();
uint8_t* TakeAlignedBlock();

// Where InitAlignedPool takes its block from (the heap unless replaced; tests replace it to
// place the pool). release gives a block back when the pool is set up again.
using AlignedPoolAlloc = void* (*)(std::size_t size);
using AlignedPoolRelease = void (*)(void* block);
void SetAlignedPoolAllocator(AlignedPoolAlloc alloc, AlignedPoolRelease release);
constexpr uint32_t kAlignedPoolSize = 0x330000;
constexpr uint32_t kAlignedBlockSize = 0x10000;
constexpr uint32_t kAlignedBlockLimit = 50;

// Back to the state before the first SetScreenMode: buffers released, globals zero, no VBE
// mode. For programs and tests that set the display up more than once in one process.
void ResetDisplay();
