// Host keys as the PC keyboard sends them: set-1 make codes, some behind the 0xE0 prefix.
#pragma once
#include <SDL.h>

#include <cstdint>

struct PcKey {
    uint8_t scanCode;  // 0: no PC key
    bool extended;
};

PcKey PcKeyForScancode(SDL_Scancode scancode);
