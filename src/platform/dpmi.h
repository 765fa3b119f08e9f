// The DOS extender's DPMI services (int 31h) that the demo uses.
#pragma once
#include <cstdint>

// The standard 50-byte real-mode register block of function 0300h.
#pragma pack(push, 1)
struct RealModeRegisters {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegisters) == 50);

// 0100h: allocate conventional memory in paragraphs. Returns false (carry set) on failure.
bool DpmiAllocateDosMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& selector);
// 0101h: free a block by its selector.
bool DpmiFreeDosMemory(uint16_t selector);
// 0300h: simulate a real-mode interrupt. bh = flags, copyWords = words copied to the
// real-mode stack. Returns false (carry set) when the call itself fails.
bool DpmiSimulateRealModeInterrupt(uint8_t interrupt, uint8_t bh, uint16_t copyWords,
                                   RealModeRegisters& regs);
// 0800h / 0801h: map and unmap physical memory.
bool DpmiMapPhysicalAddress(uint32_t physical, uint32_t size, uint32_t& linear);
bool DpmiFreePhysicalAddressMapping(uint32_t linear);
