// The simulated PC's address space: the first MiB is one host buffer (conventional memory,
// the VGA window at 0xA0000, the video BIOS ROM area), and physical memory mapped through
// DPMI 0800h (the card's linear frame buffer) appears at linear addresses above it.
#pragma once
#include <cstdint>

constexpr uint32_t kPcMemorySize = 0x100000;
constexpr uint32_t kVgaWindow = 0xA0000;

// Host pointer for a linear address, or nullptr when nothing is there.
uint8_t* LinearToHost(uint32_t linear);
// Linear address of a real-mode segment:offset pair.
inline uint32_t RealToLinear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}
