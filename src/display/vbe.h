// VBE 2.0 access through the DOS extender, with VGA mode 13h as the fallback.
#pragma once
#include <cstdint>

struct ModeRecord {
    uint32_t modeNumber;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
    uint32_t bytesPerPixel;
    uint32_t frameBuffer;  // linear address of the mapped frame buffer
};

extern uint8_t ControllerInfo[512];
extern ModeRecord* CurrentMode;
extern uint8_t VbeUnusable;

void InitDisplay();
uint8_t* GetControllerInfo();
ModeRecord* SetVbeMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
void ReleaseVbeMode();
void RestoreTextMode();

// The copy's flat pointers (offsets 6, 14, 22, 26, 30) are 32-bit, as in the program's flat
// address space; here they hold offsets into ControllerInfoArea, which this turns into host
// pointers. nullptr for any other offset.
extern uint8_t ControllerInfoArea[1024];
const uint8_t* ControllerInfoPointer(uint32_t field);
