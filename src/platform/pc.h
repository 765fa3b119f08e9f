// The simulated PC as a whole: its power-on state, and what tests may observe of it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// Puts every part of the PC in its power-on state: memory cleared, no DOS memory allocated,
// no physical mappings, default interrupt vectors (vector 9 = the BIOS keyboard handler), DAC
// all zero, text mode, keyboard controller idle. cardProfile names the video card as
// SelectCardProfile does; nullptr (or an unknown name) keeps the card selected before.
void PcPowerOn(const char* cardProfile);

// ---- Observation and fault hooks, for tests. They cost nothing when unused.

struct PcCounters {
    uint32_t dosAllocations;   // DPMI 0100h calls
    uint32_t dosFrees;         // DPMI 0101h calls that freed a block
    uint32_t mappings;         // DPMI 0800h calls that succeeded
    uint32_t unmappings;       // DPMI 0801h calls (successful or not)
    uint32_t modeInfoCalls;    // VBE 4F01h calls
    uint32_t modeSets;         // VBE 4F02h calls
    uint32_t endOfInterrupts;  // EOI commands written to port 0x20
};
PcCounters PcReadCounters();

// DOS memory blocks currently allocated.
uint32_t PcDosBlocksInUse();
// Makes every following DPMI 0100h call fail (true) or work again (false).
void PcFailDosAllocations(bool fail);

// Records every OutPort while on; PcTakePortLog returns and clears the record.
void PcSetPortLog(bool on);
std::vector<std::pair<uint16_t, uint8_t>> PcTakePortLog();

// Overrides the VBE version the selected card reports (0 restores the profile's own).
void PcSetCardVersion(uint16_t version);

enum class PcVideoMode { kText, kMode13, kVbe };
PcVideoMode PcCurrentVideoMode();
// The VBE mode number set with 4F02h (without the flag bits); 0 when not in a VBE mode.
uint16_t PcCurrentVbeMode();
