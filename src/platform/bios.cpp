/*
 * Answers the PC's video BIOS calls: a caller's registers come in, a mode is set or a VBE question
 * answered, and the results go back in the same registers. BiosVideoInterrupt chooses the handler
 * from AH and AL; information blocks are written to the caller's memory at ES:DI. The mode sets
 * record the mode and pitch in VideoCard, which the later queries read, so the scan line call
 * succeeds only while a VBE mode is set. The card's profile decides which features are reported.
 */
#include "platform/bios.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/pc_internal.h"

namespace {

// AL = 4Fh says the function is supported; AH is 0 for success and 1 for failure.
constexpr uint16_t kVbeOk = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;
constexpr uint32_t kTextMemory = 0xB8000;
constexpr uint32_t kRomSegment = kCardRomLinear >> 4;

// Only the low half changes, as a 16-bit BIOS would leave it: 12345678h set to 004Fh becomes
// 1234004Fh. The three setters below do the same.
void SetAx(RealModeRegisters& r, uint16_t ax) {
    r.eax = (r.eax & 0xFFFF0000u) | ax;
}
void SetBx(RealModeRegisters& r, uint16_t v) {
    r.ebx = (r.ebx & 0xFFFF0000u) | v;
}
void SetCx(RealModeRegisters& r, uint16_t v) {
    r.ecx = (r.ecx & 0xFFFF0000u) | v;
}
void SetDx(RealModeRegisters& r, uint16_t v) {
    r.edx = (r.edx & 0xFFFF0000u) | v;
}

// Stored byte by byte, low byte first, so the layout depends on neither the host's byte order nor
// the alignment of p.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
// A real-mode far pointer has its offset first and its segment second.
void PutFar(uint8_t* p, uint16_t segment, uint16_t offset) {
    Put16(p, offset);
    Put16(p + 2, segment);
}

// The caller's ES:DI buffer, or nullptr when it would run past the first MiB.
uint8_t* CallerBuffer(const RealModeRegisters& r, uint32_t size) {
    const uint32_t linear = RealToLinear(r.es, static_cast<uint16_t>(r.edi));
    // The whole block is checked at once, so a handler may write all `size` bytes without further
    // tests. A block ending exactly at the limit passes.
    if (linear + size > kPcMemorySize) {
        return nullptr;
    }
    return LinearToHost(linear);
}

// Rounds up to whole bytes: 15 bits give 22 / 8 = 2.
uint32_t BytesPerPixelOf(const CardMode& m) {
    return (m.bitsPerPixel + 7u) / 8u;
}

void SetTextMode(bool clear) {
    VideoCardState& card = VideoCard;
    card.mode = PcVideoMode::kText;
    card.vbeMode = nullptr;
    if (clear) {
        uint8_t* text = LinearToHost(kTextMemory);
        for (int i = 0; i < 80 * 25; ++i) {
            text[2 * i] = ' ';
            text[2 * i + 1] = 0x07;
        }
        ConsoleTextModeReset();
    }
}

void SetMode13(bool clear) {
    VideoCardState& card = VideoCard;
    card.mode = PcVideoMode::kMode13;
    card.vbeMode = nullptr;
    if (clear) {
        // Clears the full 64 KiB window, not just the 64,000 bytes that 320 x 200 shows.
        std::memset(LinearToHost(kVgaWindow), 0, 0x10000);
    }
}

void LegacySetMode(uint8_t al) {
    // Bit 7 asks to keep the screen memory: 93h sets mode 13h without clearing.
    const bool clear = (al & 0x80) == 0;
    switch (al & 0x7F) {
        case 0x03:
            SetTextMode(clear);
            break;
        case 0x13:
            SetMode13(clear);
            break;
        default:
            break;  // modes this card's BIOS does not offer are ignored
    }
}

void VbeControllerInfo(RealModeRegisters& r) {
    VideoCardWriteRom();  // in case nobody powered the PC on: the pointers must lead somewhere
    const CardProfile& p = VideoCardProfile();
    uint8_t* block = CallerBuffer(r, 512);
    if (block == nullptr) {
        SetAx(r, kVbeFailed);
        return;
    }
    const uint16_t version = VideoCardVersion();
    // A VBE 2.0 BIOS fills the long form only when the caller asks for it with "VBE2".
    const bool longForm = version >= 0x0200 && std::memcmp(block, "VBE2", 4) == 0;
    // Starts after the four signature bytes, giving a block of 512 or 256 bytes in all. The "VBE2"
    // test has to come before "VESA" is copied over the same bytes.
    std::memset(block + 4, 0, longForm ? 508 : 252);
    if (p.signature) {
        std::memcpy(block, "VESA", 4);
    }
    Put16(block + 4, version);
    PutFar(block + 6, kRomSegment, 0x40);
    Put32(block + 10, 0);  // fixed 6-bit DAC, VGA compatible
    PutFar(block + 14, kRomSegment, 0x100);
    // Memory is counted in 64 KiB units, so 4 MiB would be reported as 64.
    Put16(block + 18, static_cast<uint16_t>(kCardMemorySize >> 16));
    if (longForm) {
        Put16(block + 20, 0x0100);
        PutFar(block + 22, kRomSegment, 0x80);
        PutFar(block + 26, kRomSegment, 0xA0);
        PutFar(block + 30, kRomSegment, 0xC0);
    }
    SetAx(r, kVbeOk);
}

void VbeModeInfo(RealModeRegisters& r) {
    ++PcHooks.modeInfoCalls;
    const CardProfile& p = VideoCardProfile();
    const auto number = static_cast<uint16_t>(r.ecx);
    const CardMode* mode = VideoCardFindMode(number);
    uint8_t* info = CallerBuffer(r, 256);
    // Tested before the error path, so the faulty mode leaves AX alone even when the buffer is
    // unusable. A negative index means no mode fails this way.
    if (p.failingModeInfo >= 0 && mode == &p.modes[p.failingModeInfo]) {
        return;  // the faulty BIOS drops the call: AX comes back as 4F01h, AL is not 4Fh
    }
    if (mode == nullptr || info == nullptr) {
        SetAx(r, kVbeFailed);
        return;
    }
    const uint32_t bytes = BytesPerPixelOf(*mode);
    const uint32_t pitch = mode->width * bytes;
    const uint32_t pages = kCardMemorySize / (pitch * mode->height);
    std::memset(info, 0, 256);
    // The two values differ in bit 7, which announces a linear frame buffer.
    Put16(info + 0, p.linearFrameBuffer ? 0x009B : 0x001B);
    info[2] = 0x07;  // window A: exists, readable, writable
    Put16(info + 4, 64);
    Put16(info + 6, 64);
    Put16(info + 8, 0xA000);
    Put16(info + 16, static_cast<uint16_t>(pitch));
    Put16(info + 18, mode->width);
    Put16(info + 20, mode->height);
    info[22] = 8;
    info[23] = 16;
    info[24] = 1;
    info[25] = mode->bitsPerPixel;
    info[26] = 1;
    info[27] = mode->bitsPerPixel == 8 ? 4 : 6;  // packed pixel, or direct colour
    // The field counts pages beyond the first and is capped at 255. Each mode in a profile must
    // fit the card's memory at least once, or pages - 1 would wrap.
    info[29] = static_cast<uint8_t>(pages > 256 ? 255 : pages - 1);
    info[30] = 1;
    if (mode->bitsPerPixel == 16) {
        // Pairs of width and lowest bit for red, green, blue and the reserved part: red is 5 bits
        // from bit 11, green 6 from bit 5, blue 5 from bit 0.
        const uint8_t masks[] = {5, 11, 6, 5, 5, 0, 0, 0};
        std::memcpy(info + 31, masks, sizeof masks);
    } else if (mode->bitsPerPixel == 32) {
        const uint8_t masks[] = {8, 16, 8, 8, 8, 0, 8, 24};
        std::memcpy(info + 31, masks, sizeof masks);
    }
    Put32(info + 40, p.linearFrameBuffer ? kCardLfbPhysical : 0);
    SetAx(r, kVbeOk);
}

void VbeSetMode(RealModeRegisters& r) {
    ++PcHooks.modeSets;
    VideoCardState& card = VideoCard;
    const auto bx = static_cast<uint16_t>(r.ebx);
    const bool linear = (bx & 0x4000) != 0;
    const bool clear = (bx & 0x8000) == 0;
    const auto number = static_cast<uint16_t>(bx & 0x3FFF);
    if (number < 0x100) {
        // The keep-memory flag moves from bit 15 of BX to bit 7 of AL: 8013h becomes 93h.
        LegacySetMode(static_cast<uint8_t>(number | (clear ? 0 : 0x80)));
        SetAx(r, kVbeOk);
        return;
    }
    const CardMode* mode = VideoCardFindMode(number);
    // Refused before VideoCard is touched, so a failed call leaves the current mode running.
    if (mode == nullptr || (linear && !VideoCardProfile().linearFrameBuffer)) {
        SetAx(r, kVbeFailed);
        return;
    }
    card.mode = PcVideoMode::kVbe;
    card.vbeMode = mode;
    card.vbeLinear = linear;
    // Each VBE mode set returns the pitch to the plain width, dropping a longer line set earlier.
    card.pitch = mode->width * BytesPerPixelOf(*mode);
    if (clear) {
        std::memset(card.memory, 0, sizeof card.memory);
    }
    SetAx(r, kVbeOk);
}

void VbeCurrentMode(RealModeRegisters& r) {
    const VideoCardState& card = VideoCard;
    uint16_t bx = 0x03;
    if (card.mode == PcVideoMode::kMode13) {
        bx = 0x13;
    } else if (card.mode == PcVideoMode::kVbe) {
        // vbeMode is non-null here because VbeSetMode stores it together with kVbe. Bit 14 reports
        // linear access, as in the set call.
        bx = static_cast<uint16_t>(card.vbeMode->number | (card.vbeLinear ? 0x4000 : 0));
    }
    SetBx(r, bx);
    SetAx(r, kVbeOk);
}

void VbeScanLineLength(RealModeRegisters& r) {
    VideoCardState& card = VideoCard;
    if (card.mode != PcVideoMode::kVbe) {
        SetAx(r, kVbeFailed);
        return;
    }
    const CardMode& mode = *card.vbeMode;
    const uint32_t bytes = BytesPerPixelOf(mode);
    const auto bl = static_cast<uint8_t>(r.ebx);
    const auto cx = static_cast<uint16_t>(r.ecx);
    uint32_t pitch = card.pitch;
    // BL = 0 gives the length in pixels and BL = 2 in bytes; BL = 1 only asks for the current one.
    if (bl == 0) {
        pitch = cx * bytes;
    } else if (bl == 2) {
        pitch = cx;
    } else if (bl == 3) {
        pitch = 0xFFFF - 0xFFFF % bytes;
    } else if (bl != 1) {
        SetAx(r, kVbeFailed);
        return;
    }
    // A line must hold the visible width and the whole picture must fit the memory. In 640 x 480
    // at 8 bits, 600 pixels is refused, while 1024 needs 491,520 bytes.
    if (pitch < mode.width * bytes || uint64_t{pitch} * mode.height > kCardMemorySize) {
        SetAx(r, kVbeFailed);
        return;
    }
    if (bl == 0 || bl == 2) {
        card.pitch = pitch;
    }
    // BX returns bytes per line, CX whole pixels per line and DX the lines that fit in memory. At
    // 2 bytes a pixel, a pitch of 1281 gives 640 pixels.
    SetBx(r, static_cast<uint16_t>(pitch));
    SetCx(r, static_cast<uint16_t>(pitch / bytes));
    SetDx(r, static_cast<uint16_t>(kCardMemorySize / pitch > 0xFFFF ? 0xFFFF
                                                                    : kCardMemorySize / pitch));
    SetAx(r, kVbeOk);
}

}  // namespace

void BiosVideoInterrupt(RealModeRegisters& regs) {
    const auto ax = static_cast<uint16_t>(regs.eax);
    const auto ah = static_cast<uint8_t>(ax >> 8);
    const auto al = static_cast<uint8_t>(ax);
    // Handled ahead of the VBE test, so plain mode sets also work on a card that does not answer
    // VBE.
    if (ah == 0x00) {
        LegacySetMode(al);
        return;
    }
    // For a card without VBE, 4F00h comes back unchanged; its AL is not 4Fh, which tells the
    // caller there is no support.
    if (ah != 0x4F || !VideoCardProfile().answersVbe) {
        return;  // not a function this BIOS knows: registers come back as they went in
    }
    switch (al) {
        case 0x00:
            VbeControllerInfo(regs);
            break;
        case 0x01:
            VbeModeInfo(regs);
            break;
        case 0x02:
            VbeSetMode(regs);
            break;
        case 0x03:
            VbeCurrentMode(regs);
            break;
        case 0x06:
            VbeScanLineLength(regs);
            break;
        default:
            SetAx(regs, kVbeFailed);
            break;
    }
}
