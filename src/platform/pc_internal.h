// Shared state of the simulated PC's parts (memory, DPMI, BIOS, ports, card). Not for the
// demo's code: it sees the PC only through the service headers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc.h"

// ---- Memory
uint8_t* PcMemory();  // the first MiB
void MemoryPowerOn();
// Maps physical memory backed by a device at a free linear address above 1 MiB.
bool MemoryMapPhysical(uint32_t physical, uint32_t size, uint32_t& linear);
bool MemoryUnmap(uint32_t linear);

// ---- DPMI
void DpmiPowerOn();

// ---- DOS
void DosPowerOn();

// ---- Ports
void PortsPowerOn();
// The byte the keyboard controller presents on port 0x60.
void PortsLatchKeyboardByte(uint8_t value);

// ---- Video card
struct CardMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
};

struct CardProfile {
    const char* name;
    bool answersVbe;         // false: 4Fxxh leaves AX unchanged
    bool signature;          // false: 4F00h answers without "VESA"
    bool linearFrameBuffer;  // false: 4F02h refuses the 4000h bit, PhysBasePtr is 0
    uint16_t version;
    const char* oemString;
    const CardMode* modes;
    size_t modeCount;
    int failingModeInfo;  // index in the mode list whose 4F01h goes unanswered, or -1
};

constexpr uint32_t kCardMemorySize = 4u << 20;
constexpr uint32_t kCardLfbPhysical = 0xE0000000u;
constexpr uint32_t kCardRomLinear = 0xC0000u;

// Zero is a valid state (text mode, black DAC), so a PC that nobody powered on still works.
struct VideoCardState {
    uint16_t versionOverride;
    PcVideoMode mode;
    const CardMode* vbeMode;
    bool vbeLinear;
    uint32_t pitch;  // bytes per scan line of the VBE mode
    uint8_t dac[768];
    uint8_t dacWriteIndex, dacWriteComponent;
    uint8_t dacReadIndex, dacReadComponent;
    uint8_t memory[kCardMemorySize];  // the card's own memory, seen through the LFB
};
extern VideoCardState VideoCard;

void VideoCardPowerOn();
// What the screen holds (visible memory and DAC), kept to be put back: a replay of the show
// starts from the screen it started from.
struct VideoCardScreen {
    std::vector<uint8_t> pixels;
    uint8_t dac[768];
};
void VideoCardSaveScreen(VideoCardScreen& screen);
void VideoCardRestoreScreen(const VideoCardScreen& screen);
const CardProfile& VideoCardProfile();
uint16_t VideoCardVersion();
// Host memory behind a physical range of the card, or nullptr when the card does not decode it.
uint8_t* VideoCardPhysicalToHost(uint32_t physical, uint32_t size);
// Writes the card's ROM strings and mode list into the BIOS ROM area (once per power-on or
// profile change).
void VideoCardWriteRom();
const CardMode* VideoCardFindMode(uint16_t number);
// The DAC behind ports 0x3C7 / 0x3C8 / 0x3C9: an index, then three components per entry.
void VideoCardDacSetWriteIndex(uint8_t index);
void VideoCardDacSetReadIndex(uint8_t index);
void VideoCardDacWrite(uint8_t value);
uint8_t VideoCardDacRead();

// ---- Counters and hooks
struct PcHookState {
    std::atomic<uint32_t> dosAllocations, dosFrees, mappings, unmappings, modeInfoCalls, modeSets,
        endOfInterrupts;
    std::atomic<bool> failDosAllocations;
    std::atomic<bool> portLog;
};
extern PcHookState PcHooks;
void PcResetCounters();
