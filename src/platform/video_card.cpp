/*
 * Simulates a PC graphics card: its mode tables, palette registers, own memory and video BIOS ROM.
 * A selected profile decides which modes, version and strings the card reports, while the shared
 * VideoCard state holds the current mode, the DAC and the pixels. Selecting a profile or powering
 * on marks the ROM stale and rewrites it in emulated memory, so the bytes there match the profile.
 * The display side borrows the live picture through CurrentVideoView, and the screen save and
 * restore work out from that same view how much memory is visible.
 */
#include "platform/video_card.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/pc_internal.h"

VideoCardState VideoCard;

namespace {

// Mode lists in ROM order. 320 x 200 x 8 (an OEM number, as VBE 2.0 defines none for it) sits
// behind other modes and beside 320 x 200 modes of other depths, so a search has to compare
// all three values.
constexpr CardMode kFullModes[] = {
    {0x100, 640, 400, 8},  {0x101, 640, 480, 8}, {0x103, 800, 600, 8},  {0x10E, 320, 200, 16},
    {0x10F, 320, 200, 32}, {0x153, 320, 200, 8}, {0x111, 640, 480, 16}, {0x105, 1024, 768, 8},
};
// Lacks only 0x153. The 16 and 32 bit 320 x 200 modes stay, so a search that ignores depth still
// finds a match here.
constexpr CardMode kModesWithout320x200[] = {
    {0x100, 640, 400, 8},  {0x101, 640, 480, 8},  {0x103, 800, 600, 8},  {0x10E, 320, 200, 16},
    {0x10F, 320, 200, 32}, {0x111, 640, 480, 16}, {0x105, 1024, 768, 8},
};
constexpr size_t kFullCount = sizeof kFullModes / sizeof kFullModes[0];
constexpr size_t kWithoutCount = sizeof kModesWithout320x200 / sizeof kModesWithout320x200[0];

constexpr char kOem[] = "Druml PC Video BIOS";
constexpr char kVortexOem[] = "VORTEX 3D Video BIOS";

// The last value is the index of the mode whose information call fails, -1 for none. The "vga"
// entry points at the full list but counts 0 modes, so lookups find nothing and its ROM list is
// just the terminator. Versions hold the major number in the high byte: 0x0102 is 1.2.
constexpr CardProfile kProfiles[] = {
    {"vbe2", true, true, true, 0x0200, kOem, kFullModes, kFullCount, -1},
    {"vbe1", true, true, false, 0x0102, kOem, kFullModes, kFullCount, -1},
    {"vga", false, false, false, 0, kOem, kFullModes, 0, -1},
    {"vortex", true, true, true, 0x0300, kVortexOem, kFullModes, kFullCount, -1},
    {"no-320x200", true, true, true, 0x0200, kOem, kModesWithout320x200, kWithoutCount, -1},
    // 4F01h fails for 800 x 600, the third entry, well before 320 x 200.
    {"bad-modeinfo", true, true, true, 0x0200, kOem, kFullModes, kFullCount, 2},
    {"no-signature", true, false, true, 0x0200, kOem, kFullModes, kFullCount, -1},
};

const CardProfile* SelectedProfile = &kProfiles[0];
// Guards VideoCardWriteRom against repeated work; whatever changes the profile or resets the
// machine must clear it first, or the old ROM bytes stay.
bool RomWritten = false;

void PutString(uint32_t linear, const char* text) {
    std::memcpy(LinearToHost(linear), text, std::strlen(text) + 1);
}

}  // namespace

const CardProfile& VideoCardProfile() {
    return *SelectedProfile;
}

// The selected profile survives a power-on, but a version override does not.
void VideoCardPowerOn() {
    VideoCardState& card = VideoCard;
    card.versionOverride = 0;
    card.mode = PcVideoMode::kText;
    card.vbeMode = nullptr;
    card.vbeLinear = false;
    card.pitch = 0;
    std::memset(card.dac, 0, sizeof card.dac);
    card.dacWriteIndex = card.dacWriteComponent = 0;
    card.dacReadIndex = card.dacReadComponent = 0;
    std::memset(card.memory, 0, sizeof card.memory);
    RomWritten = false;
    VideoCardWriteRom();
}

void VideoCardDacSetWriteIndex(uint8_t index) {
    VideoCard.dacWriteIndex = index;
    VideoCard.dacWriteComponent = 0;
}

void VideoCardDacSetReadIndex(uint8_t index) {
    VideoCard.dacReadIndex = index;
    VideoCard.dacReadComponent = 0;
}

// Three writes fill one colour: from index 5 they land in bytes 15, 16 and 17, then the index
// becomes 6. Reads keep an index and component of their own, so the two sequences do not disturb
// each other.
void VideoCardDacWrite(uint8_t value) {
    VideoCardState& card = VideoCard;
    // The DAC keeps six bits per component; after blue the index moves on.
    card.dac[card.dacWriteIndex * 3 + card.dacWriteComponent] = value & 0x3F;
    if (++card.dacWriteComponent == 3) {
        card.dacWriteComponent = 0;
        ++card.dacWriteIndex;
    }
}

uint8_t VideoCardDacRead() {
    VideoCardState& card = VideoCard;
    const uint8_t value = card.dac[card.dacReadIndex * 3 + card.dacReadComponent];
    if (++card.dacReadComponent == 3) {
        card.dacReadComponent = 0;
        ++card.dacReadIndex;
    }
    return value;
}

// An unknown or null name leaves the current profile and ROM as they were.
bool SelectCardProfile(const char* name) {
    if (name == nullptr) {
        return false;
    }
    for (const CardProfile& p : kProfiles) {
        if (std::strcmp(p.name, name) == 0) {
            SelectedProfile = &p;
            RomWritten = false;
            VideoCardWriteRom();
            return true;
        }
    }
    return false;
}

uint16_t VideoCardVersion() {
    return VideoCard.versionOverride != 0 ? VideoCard.versionOverride : SelectedProfile->version;
}

// Passing 0 removes the override, since VideoCardVersion takes 0 to mean the profile's own
// version.
void PcSetCardVersion(uint16_t version) {
    VideoCard.versionOverride = version;
}

PcVideoMode PcCurrentVideoMode() {
    return VideoCard.mode;
}

uint16_t PcCurrentVbeMode() {
    // vbeMode is null after power-on, so it must be set by the time mode becomes kVbe.
    return VideoCard.mode == PcVideoMode::kVbe ? VideoCard.vbeMode->number : 0;
}

// The lower bound is tested before the unsigned subtraction, which would otherwise wrap. Size is
// compared with the room left rather than added to the address, so a huge size cannot overflow
// past the check.
uint8_t* VideoCardPhysicalToHost(uint32_t physical, uint32_t size) {
    if (!SelectedProfile->linearFrameBuffer || physical < kCardLfbPhysical ||
        physical - kCardLfbPhysical >= kCardMemorySize ||
        size > kCardMemorySize - (physical - kCardLfbPhysical)) {
        return nullptr;
    }
    return VideoCard.memory + (physical - kCardLfbPhysical);
}

// The result points into a constant table, so it stays valid after another profile is selected.
const CardMode* VideoCardFindMode(uint16_t number) {
    const CardProfile& p = *SelectedProfile;
    for (size_t i = 0; i < p.modeCount; ++i) {
        if (p.modes[i].number == number) {
            return &p.modes[i];
        }
    }
    return nullptr;
}

// ROM layout (segment C000h): 55 AA signature, strings from offset 40h, the mode list at 100h.
void VideoCardWriteRom() {
    if (RomWritten) {
        return;
    }
    RomWritten = true;
    uint8_t* rom = LinearToHost(kCardRomLinear);
    std::memset(rom, 0, 0x200);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 0x40;  // 32 KB of ROM, in 512-byte units
    const CardProfile& p = *SelectedProfile;
    PutString(kCardRomLinear + 0x40, p.oemString);
    PutString(kCardRomLinear + 0x80, "Druml Project");
    PutString(kCardRomLinear + 0xA0, "Simulated SVGA");
    PutString(kCardRomLinear + 0xC0, "Rev. 1.0");
    uint8_t* list = rom + 0x100;
    for (size_t i = 0; i < p.modeCount; ++i) {
        // Low byte first, as the PC reads words: 0x153 is stored as 53 01.
        list[2 * i] = static_cast<uint8_t>(p.modes[i].number);
        list[2 * i + 1] = static_cast<uint8_t>(p.modes[i].number >> 8);
    }
    // The word FFFFh ends the list; with eight modes it sits at offset 110h, inside the cleared
    // 200h bytes.
    list[2 * p.modeCount] = 0xFF;
    list[2 * p.modeCount + 1] = 0xFF;
}

// The view holds pointers into live card memory, not copies, so later drawing and palette writes
// show through it. In text mode only the palette is filled in and graphics stays false.
VideoCardView CurrentVideoView() {
    const VideoCardState& card = VideoCard;
    VideoCardView view{};
    view.dac = card.dac;
    if (card.mode == PcVideoMode::kMode13) {
        view.graphics = true;
        view.width = 320;
        view.height = 200;
        view.pitch = 320;
        view.pixels = LinearToHost(kVgaWindow);
    } else if (card.mode == PcVideoMode::kVbe && card.vbeMode->bitsPerPixel == 8) {
        // Only palette modes can be shown as indices; the program never sets another.
        view.graphics = true;
        view.width = card.vbeMode->width;
        view.height = card.vbeMode->height;
        view.pitch = card.pitch;
        view.pixels = card.memory;
    }
    return view;
}

// The visible memory of the current mode, writable: mode 13h's window or the card's own memory.
static uint8_t* VisibleMemory(size_t& bytes) {
    const VideoCardView view = CurrentVideoView();
    // Counts whole rows by pitch, padding included; outside a graphics view it is 0, so a save
    // stores no pixels and a restore copies none.
    bytes = view.graphics ? size_t{view.height} * view.pitch : 0;
    return VideoCard.mode == PcVideoMode::kMode13 ? LinearToHost(kVgaWindow) : VideoCard.memory;
}

void VideoCardSaveScreen(VideoCardScreen& screen) {
    size_t bytes = 0;
    const uint8_t* memory = VisibleMemory(bytes);
    screen.pixels.assign(memory, memory + bytes);
    std::memcpy(screen.dac, VideoCard.dac, sizeof screen.dac);
}

void VideoCardRestoreScreen(const VideoCardScreen& screen) {
    size_t bytes = 0;
    uint8_t* memory = VisibleMemory(bytes);
    // The saved screen does not record its mode, so the smaller size bounds the copy: 64000 bytes
    // saved from mode 13h fill only the start of a larger mode's memory, and the rest keeps its
    // contents.
    std::memcpy(memory, screen.pixels.data(), std::min(bytes, screen.pixels.size()));
    std::memcpy(VideoCard.dac, screen.dac, sizeof screen.dac);
}
