/*
 * Finds, sets and maps a VBE 2.0 linear frame buffer mode, and turns to VGA mode 13h when no such
 * mode can be had. The controller block is fetched through a DOS memory buffer that the real-mode
 * BIOS can write to, then copied out with its far pointers turned into offsets into a companion
 * area. Setting a mode fetches that block afresh, walks its mode list and maps the frame buffer of
 * the first match. One mapping can stand at a time, so the old one must be released before another
 * mode is set.
 */
#include "display/vbe.h"

#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "platform/bios.h"
#include "platform/dpmi.h"
#include "platform/memory.h"

uint8_t ControllerInfo[512];
uint8_t ControllerInfoArea[1024];
ModeRecord* CurrentMode;
uint8_t VbeUnusable;

namespace {

// A paragraph is 16 bytes, so 32 of them hold the 512 bytes of the controller block.
constexpr uint16_t kBufferParagraphs = 32;
constexpr uint32_t kInfoBytes = 512;
constexpr uint16_t kLinearFrameBufferBit = 0x4000;
constexpr uint32_t kMappingSize = 0x3FFFFF;
constexpr uint16_t kEndOfModeList = 0xFFFF;
// GetControllerInfo rewrites exactly these five fields as offsets; a field added here without
// being rewritten there would still hold a far pointer.
constexpr uint32_t kPointerFields[] = {6, 14, 22, 26, 30};

ModeRecord Mode;
bool Mapped;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The offset word comes first and the segment word second: bytes 23 01 00 C0 are C000:0123, linear
// 0xC0123.
uint32_t FarToLinear(const uint8_t* field) {
    return RealToLinear(Get16(field + 2), Get16(field));
}

// Copies what a real-mode far pointer points at into the companion area; false when it does not
// fit (or would read past the first MiB).
struct AreaWriter {
    // Next free byte of the area. The copies of one block share it, so a single writer must serve
    // them all or they would overwrite each other.
    uint32_t used = 0;

    bool CopyString(uint32_t linear, uint32_t& offset) {
        offset = used;
        for (;;) {
            if (linear >= kPcMemorySize || used >= sizeof ControllerInfoArea) {
                return false;
            }
            const uint8_t c = *LinearToHost(linear++);
            ControllerInfoArea[used++] = c;
            if (c == 0) {
                return true;
            }
        }
    }

    // The 0xFFFF terminator is copied too, because SetVbeMode stops at it. A list that fills the
    // area before its terminator fails as a whole instead of being cut short.
    bool CopyModeList(uint32_t linear, uint32_t& offset) {
        offset = used;
        for (;;) {
            if (linear + 2 > kPcMemorySize || used + 2 > sizeof ControllerInfoArea) {
                return false;
            }
            const uint16_t mode = Get16(LinearToHost(linear));
            linear += 2;
            ControllerInfoArea[used] = static_cast<uint8_t>(mode);
            ControllerInfoArea[used + 1] = static_cast<uint8_t>(mode >> 8);
            used += 2;
            if (mode == kEndOfModeList) {
                return true;
            }
        }
    }

    bool EmptyString(uint32_t& offset) {
        if (used >= sizeof ControllerInfoArea) {
            return false;
        }
        offset = used;
        ControllerInfoArea[used++] = 0;
        return true;
    }
};

// Conventional memory for one BIOS answer: the segment is for addressing it, the selector for
// freeing it. The destructor frees it on every return path, so pointers from Host() must not
// outlive the object.
struct DosBuffer {
    uint16_t segment = 0;
    uint16_t selector = 0;
    bool held = false;

    bool Allocate() {
        held = DpmiAllocateDosMemory(kBufferParagraphs, segment, selector);
        return held;
    }
    uint8_t* Host() const { return LinearToHost(RealToLinear(segment, 0)); }
    ~DosBuffer() {
        if (held) {
            DpmiFreeDosMemory(selector);
        }
    }
};

// For the calls that pass a buffer: ES has to carry a real-mode segment. Calls that use registers
// alone go through DirectVideoBios or BiosVideoInterrupt.
bool CallVideoBios(RealModeRegisters& regs) {
    return DpmiSimulateRealModeInterrupt(0x10, 0, 0, regs);
}

void DirectVideoBios(uint16_t ax) {
    RealModeRegisters regs{};
    regs.eax = ax;
    BiosVideoInterrupt(regs);
}

}  // namespace

const uint8_t* ControllerInfoPointer(uint32_t field) {
    for (uint32_t f : kPointerFields) {
        if (f == field) {
            const uint32_t offset = Get32(ControllerInfo + field);
            // The stored offset is checked against the area's size, so a bad value gives nullptr
            // rather than a pointer outside it.
            return offset < sizeof ControllerInfoArea ? ControllerInfoArea + offset : nullptr;
        }
    }
    return nullptr;
}

uint8_t* GetControllerInfo() {
    DosBuffer buffer;
    if (!buffer.Allocate()) {
        return nullptr;
    }
    uint8_t* block = buffer.Host();
    // This signature asks the BIOS for the VBE 2.0 form of the block. The BIOS replaces it with
    // "VESA", so finding that afterwards shows that the block was filled in.
    std::memcpy(block, "VBE2", 4);
    RealModeRegisters regs{};
    regs.eax = 0x4F00;
    regs.es = buffer.segment;
    if (!CallVideoBios(regs) || (regs.eax & 0xFF) != 0x4F || std::memcmp(block, "VESA", 4) != 0) {
        return nullptr;
    }
    // The copy must be made before the buffer goes out of scope and its DOS memory is freed.
    std::memcpy(ControllerInfo, block, kInfoBytes);

    const uint16_t version = Get16(ControllerInfo + 4);
    AreaWriter area;
    uint32_t modes = 0, oem = 0, vendor = 0, product = 0, revision = 0;
    if (!area.CopyModeList(FarToLinear(ControllerInfo + 14), modes) ||
        !area.CopyString(FarToLinear(ControllerInfo + 6), oem)) {
        return nullptr;
    }
    if (version >= 0x0200) {
        if (!area.CopyString(FarToLinear(ControllerInfo + 22), vendor) ||
            !area.CopyString(FarToLinear(ControllerInfo + 26), product) ||
            !area.CopyString(FarToLinear(ControllerInfo + 30), revision)) {
            return nullptr;
        }
    } else {
        if (!area.EmptyString(vendor)) {
            return nullptr;
        }
        // Before version 2.0 the block has no such strings, so all three fields share one empty
        // string and still resolve to valid pointers.
        product = revision = vendor;
    }
    Put32(ControllerInfo + 6, oem);
    Put32(ControllerInfo + 14, modes);
    Put32(ControllerInfo + 22, vendor);
    Put32(ControllerInfo + 26, product);
    Put32(ControllerInfo + 30, revision);

    // This OEM's VBE 3.0 BIOS is not to be trusted with the linear frame buffer: treat it as
    // VBE 1.2, which sends it to mode 13h. (strncmp: a shorter OEM string may end, with its
    // NUL, in the area's last bytes.)
    const auto* oemString = reinterpret_cast<const char*>(ControllerInfoArea + oem);
    if (version > 0x0200 && std::strncmp(oemString, "VORTEX", 6) == 0) {
        // Stored low byte first, the two bytes read back as 0x0102, which fails the 0x0200 test in
        // InitDisplay.
        ControllerInfo[4] = 0x02;
        ControllerInfo[5] = 0x01;
    }
    return ControllerInfo;
}

void InitDisplay() {
    const uint8_t* info = GetControllerInfo();
    if (info == nullptr || Get16(info + 4) < 0x0200) {
        VbeUnusable = 1;
    }
}

// Returns the static Mode record, or nullptr if a mapping still stands, a BIOS or DPMI call fails,
// or no listed mode matches exactly. The record is written only after the mapping succeeds.
ModeRecord* SetVbeMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    if (Mapped) {
        return nullptr;
    }
    if (GetControllerInfo() == nullptr) {
        return nullptr;
    }
    DosBuffer buffer;
    if (!buffer.Allocate()) {
        return nullptr;
    }
    const uint8_t* info = buffer.Host();
    const uint8_t* list = ControllerInfoPointer(14);
    const uint8_t* const listEnd = ControllerInfoArea + sizeof ControllerInfoArea;
    for (; list + 2 <= listEnd; list += 2) {
        const uint16_t number = Get16(list);
        if (number == kEndOfModeList) {
            return nullptr;
        }
        RealModeRegisters regs{};
        regs.eax = 0x4F01;
        regs.ecx = number;
        regs.es = buffer.segment;
        // Only AL is tested, as for 4F00h: an answer with AL = 4Fh is compared whatever AH says.
        if (!CallVideoBios(regs) || (regs.eax & 0xFF) != 0x4F) {
            return nullptr;
        }
        if (Get16(info + 18) != width || Get16(info + 20) != height || info[25] != bitsPerPixel) {
            continue;
        }
        RealModeRegisters set{};
        set.eax = 0x4F02;
        // Bit 14 asks for the linear frame buffer instead of the banked window: mode 0x101 is set
        // as 0x4101.
        set.ebx = number | kLinearFrameBufferBit;
        BiosVideoInterrupt(set);
        if ((set.eax & 0xFF00) != 0) {
            return nullptr;
        }
        uint32_t linear = 0;
        // The new mode is already on screen at this point, so after a failure the caller has to
        // set another one, as SetScreenModeHardware does with mode 13h.
        if (!DpmiMapPhysicalAddress(Get32(info + 40), kMappingSize, linear)) {
            return nullptr;
        }
        // BL is 0, which sets the scan line length in pixels. Making it equal to the width leaves
        // no gap between rows in the mapped buffer.
        RealModeRegisters pitch{};
        pitch.eax = 0x4F06;
        pitch.ecx = width;
        BiosVideoInterrupt(pitch);

        Mapped = true;
        Mode = ModeRecord{number, width, height, bitsPerPixel, bitsPerPixel / 8, linear};
        return &Mode;
    }
    return nullptr;
}

// Does nothing without a mapping, so it may be called repeatedly and after the fallback.
void ReleaseVbeMode() {
    if (Mapped) {
        DpmiFreePhysicalAddressMapping(Mode.frameBuffer);
        Mapped = false;
    }
}

void RestoreTextMode() {
    ReleaseVbeMode();
    DirectVideoBios(0x0003);
}

bool SetScreenModeHardware(uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel) {
    if (width == ScreenWidth && height == ScreenHeight && bitsPerPixel / 8 == BytesPerPixel) {
        return false;
    }
    if (CurrentMode != nullptr) {
        // SetVbeMode refuses to run while a mapping stands, so the old one goes first.
        ReleaseVbeMode();
    }
    CurrentMode = SetVbeMode(width, height, bitsPerPixel);
    if (CurrentMode == nullptr) {
        // The flag stays up after a failed request, so later mode changes also end in 320 x 200 x
        // 8 until ResetDisplay clears it.
        VbeUnusable = 1;
    }
    if (VbeUnusable) {
        width = 320;
        height = 200;
        bitsPerPixel = 8;
        ScreenMemory = LinearToHost(kVgaWindow);
        DirectVideoBios(0x0013);
    } else {
        ScreenMemory = LinearToHost(CurrentMode->frameBuffer);
    }
    return true;
}

void ResetDisplay() {
    // The PC is powered on again alongside: the mapping goes with it, nothing to give back.
    Mapped = false;
    CurrentMode = nullptr;
    VbeUnusable = 0;
    std::memset(ControllerInfo, 0, sizeof ControllerInfo);
    std::memset(ControllerInfoArea, 0, sizeof ControllerInfoArea);
    ResetDisplayBuffers();
}
