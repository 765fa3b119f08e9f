// The PC's memory, DPMI services, video BIOS answers and DAC ports.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bios.h"
#include "platform/dpmi.h"
#include "platform/memory.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/video_card.h"

namespace {

// The tests drive the emulated PC as a DOS program would, through DPMI calls, video interrupts and
// port writes, and then check the result in its memory, registers and video view. The machine is
// shared state, so each test begins with PcPowerOn, which also picks the kind of card. Structures
// the BIOS writes are little-endian and hold far pointers, which the small helpers here decode
// into numbers and host addresses.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    // The high word is widened before the shift; as a plain int, a value such as 0xE000 would
    // overflow.
    return Get16(p) | (uint32_t{Get16(p + 2)} << 16);
}
// A far pointer stores its offset first and its segment two bytes later.
const uint8_t* Far(const uint8_t* field) {
    return LinearToHost(RealToLinear(Get16(field + 2), Get16(field)));
}

}  // namespace

TEST(PcMemory, DosBlocksAreFirstFitBelow640K) {
    PcPowerOn("vbe2");
    uint16_t a, b, c, sel;
    // Sizes are in 16-byte paragraphs and the result is a segment, so a block of 32 ends exactly
    // where segment a + 32 begins.
    ASSERT_TRUE(DpmiAllocateDosMemory(32, a, sel));
    ASSERT_TRUE(DpmiAllocateDosMemory(32, b, sel));
    EXPECT_EQ(b, a + 32);
    EXPECT_TRUE(DpmiFreeDosMemory(a));
    EXPECT_FALSE(DpmiFreeDosMemory(a));  // already free
    ASSERT_TRUE(DpmiAllocateDosMemory(16, c, sel));
    EXPECT_EQ(c, a);  // the hole is reused
    EXPECT_EQ(sel, c);
    // The rest of conventional memory, then nothing.
    uint16_t big;
    // 0xA000 paragraphs are the whole 640K, more than can be free while b is held.
    EXPECT_FALSE(DpmiAllocateDosMemory(0xA000, big, sel));
    ASSERT_TRUE(DpmiAllocateDosMemory(static_cast<uint16_t>(0xA000 - (b + 32)), big, sel));
    // The block's end, not its start, must meet 0xA0000, where video memory begins.
    EXPECT_EQ(RealToLinear(big, 0) + (0xA000u - (b + 32u)) * 16, 0xA0000u);
    EXPECT_FALSE(DpmiAllocateDosMemory(17, big, sel));  // hole of 16 left by a
    EXPECT_TRUE(DpmiAllocateDosMemory(16, big, sel));
    EXPECT_FALSE(DpmiAllocateDosMemory(0, big, sel));
    // Power-on releases the blocks still held above.
    PcPowerOn("vbe2");
    EXPECT_EQ(PcDosBlocksInUse(), 0u);
}

TEST(PcMemory, MapsTheCardsFrameBufferAboveOneMiB) {
    PcPowerOn("vbe2");
    EXPECT_NE(LinearToHost(0xFFFFF), nullptr);
    EXPECT_EQ(LinearToHost(0x100000), nullptr);
    uint32_t linear = 0;
    EXPECT_FALSE(DpmiMapPhysicalAddress(0xA0000, 0x10000, linear));      // below 1 MiB
    EXPECT_FALSE(DpmiMapPhysicalAddress(0xD0000000, 0x3FFFFF, linear));  // nothing there
    EXPECT_FALSE(DpmiMapPhysicalAddress(0xE0000000, 0x400001, linear));  // past the card's end
    // The length is a count of bytes, so +0x3FFFFE is the last address mapped and +0x3FFFFF the
    // first that is not.
    ASSERT_TRUE(DpmiMapPhysicalAddress(0xE0000000, 0x3FFFFF, linear));
    EXPECT_GE(linear, 0x100000u);
    uint8_t* first = LinearToHost(linear);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LinearToHost(linear + 0x3FFFFE), first + 0x3FFFFE);
    EXPECT_EQ(LinearToHost(linear + 0x3FFFFF), nullptr);
    EXPECT_TRUE(DpmiFreePhysicalAddressMapping(linear));
    EXPECT_FALSE(DpmiFreePhysicalAddressMapping(linear));
    EXPECT_EQ(LinearToHost(linear), nullptr);
}

TEST(PcVideoBios, AnswersVbeWithFarPointersIntoItsRom) {
    PcPowerOn("vbe2");
    uint16_t seg, sel;
    ASSERT_TRUE(DpmiAllocateDosMemory(32, seg, sel));
    uint8_t* block = LinearToHost(RealToLinear(seg, 0));
    // A caller asks for the VBE 2.0 fields by placing this signature in the block; the BIOS
    // replaces it with VESA.
    std::memcpy(block, "VBE2", 4);
    RealModeRegisters regs{};
    regs.eax = 0x4F00;
    // The block is passed in ES:DI, and DI is already zero from the initialiser.
    regs.es = seg;
    ASSERT_TRUE(DpmiSimulateRealModeInterrupt(0x10, 0, 0, regs));
    EXPECT_EQ(regs.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(std::memcmp(block, "VESA", 4), 0);
    EXPECT_EQ(Get16(block + 4), 0x0200);
    EXPECT_GE(RealToLinear(Get16(block + 16), Get16(block + 14)), 0xC0000u);
    EXPECT_STRNE(reinterpret_cast<const char*>(Far(block + 26)), "");

    // Walk the list as a program would, and find 320 x 200 x 8 behind other modes.
    const uint8_t* list = Far(block + 14);
    int index = 0;
    uint16_t found = 0;
    for (; Get16(list) != 0xFFFF; list += 2, ++index) {
        RealModeRegisters mi{};
        mi.eax = 0x4F01;
        mi.ecx = Get16(list);
        // Mode information overwrites the block that held the list pointer. The walk still works
        // because list was taken out beforehand and points into the ROM.
        mi.es = seg;
        ASSERT_TRUE(DpmiSimulateRealModeInterrupt(0x10, 0, 0, mi));
        ASSERT_EQ(mi.eax & 0xFFFF, 0x004Fu);
        // Offsets 18, 20 and 25 of the mode information are width, height and bits per pixel; 40
        // is the physical address of the frame buffer.
        if (Get16(block + 18) == 320 && Get16(block + 20) == 200 && block[25] == 8) {
            found = Get16(list);
            // The mode must not come first, so a program has to search the list to find it.
            EXPECT_GT(index, 0);
            EXPECT_EQ(Get32(block + 40), 0xE0000000u);
            break;
        }
    }
    ASSERT_NE(found, 0);

    RealModeRegisters set{};
    set.eax = 0x4F02;
    // Bit 14 asks for the linear frame buffer instead of the banked window.
    set.ebx = found | 0x4000;
    BiosVideoInterrupt(set);
    EXPECT_EQ(set.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kVbe);
    EXPECT_EQ(PcCurrentVbeMode(), found);
    const VideoCardView view = CurrentVideoView();
    EXPECT_TRUE(view.graphics);
    EXPECT_EQ(view.width, 320u);
    EXPECT_EQ(view.pitch, 320u);

    RealModeRegisters bad{};
    bad.eax = 0x4F02;
    bad.ebx = 0x1FF | 0x4000;
    BiosVideoInterrupt(bad);
    // AL = 4F says the function exists, AH = 01 that the call failed.
    EXPECT_EQ(bad.eax & 0xFFFF, 0x014Fu);
}

TEST(PcVideoBios, PlainVgaLeavesVbeCallsUnanswered) {
    PcPowerOn("vga");
    RealModeRegisters regs{};
    // The upper half is filled too, so the check shows that the whole register is left alone.
    regs.eax = 0x12344F00;
    BiosVideoInterrupt(regs);
    EXPECT_EQ(regs.eax, 0x12344F00u);
    regs.eax = 0x0013;
    BiosVideoInterrupt(regs);
    const VideoCardView view = CurrentVideoView();
    EXPECT_TRUE(view.graphics);
    EXPECT_EQ(view.pixels, LinearToHost(0xA0000));
    regs.eax = 0x0003;
    BiosVideoInterrupt(regs);
    EXPECT_FALSE(CurrentVideoView().graphics);
}

TEST(PcPorts, DacTakesThreeWritesPerEntryAndMovesOn) {
    PcPowerOn("vbe2");
    // Fetched once and read after later writes, so it must point at the live table and not at a
    // copy.
    const uint8_t* dac = CurrentVideoView().dac;
    OutPort(0x3C8, 254);
    // Entry 254 takes 1 to 3 and entry 255 takes 4 to 6; the last two values go to entry 0, where
    // 0xFF is masked to 0x3F.
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 0xFF}) {
        OutPort(0x3C9, v);
    }
    EXPECT_EQ(std::memcmp(dac + 254 * 3, "\1\2\3\4\5\6", 6), 0);
    EXPECT_EQ(dac[0], 7);     // the index wrapped from 255 to 0
    EXPECT_EQ(dac[1], 0x3F);  // six bits per component
    // A new write index starts a new entry, even mid-way through one.
    OutPort(0x3C8, 10);
    OutPort(0x3C9, 9);
    OutPort(0x3C9, 9);
    // Two components of entry 10 are written by now. Setting the index again makes the 8 land on
    // red, not blue, and leaves the green 9 in place.
    OutPort(0x3C8, 10);
    OutPort(0x3C9, 8);
    EXPECT_EQ(dac[30], 8);
    EXPECT_EQ(dac[31], 9);
    // Reading has its own index port, and the fourth read shows that it too moves on to the next
    // entry after three.
    OutPort(0x3C7, 254);
    EXPECT_EQ(InPort(0x3C9), 1);
    EXPECT_EQ(InPort(0x3C9), 2);
    EXPECT_EQ(InPort(0x3C9), 3);
    EXPECT_EQ(InPort(0x3C9), 4);
}
