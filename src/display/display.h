// The screen description, the off-screen frames, clear / present / palette upload, and the
// pool of 64 KB-aligned texture blocks.
#pragma once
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
