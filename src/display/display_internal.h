// What the two halves of the display layer share and nobody else needs.
#pragma once
#include <cstdint>

// The mode half of SetScreenMode. Returns false when the mode asked for is already set;
// otherwise leaves the mode that was set (320 x 200 x 8 in the fallback) in its arguments.
bool SetScreenModeHardware(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel);
// The buffer half's part of ResetDisplay.
void ResetDisplayBuffers();
