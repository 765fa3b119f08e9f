// What the card shows, for whatever the PC is plugged into: the visible memory of the current
// mode, seen through the DAC. Read only at the machine's yield points.
#pragma once
#include <cstdint>

struct VideoCardView {
    bool graphics;          // false in text mode: nothing to show
    uint32_t width;         // visible pixels per row
    uint32_t height;        // visible rows
    uint32_t pitch;         // bytes per row of the visible memory
    const uint8_t* pixels;  // first visible byte, one palette index per pixel
    const uint8_t* dac;     // 256 x (r, g, b), 6-bit values
};

VideoCardView CurrentVideoView();
// Card profiles for --card: vbe2 (default), vbe1, vga, vortex, no-320x200, bad-modeinfo,
// no-signature. Returns false for an unknown name.
bool SelectCardProfile(const char* name);
