// Mode selection through VBE, with every fallback to mode 13h the card profiles can drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display_fixture.h"
#include "platform/memory.h"
#include "platform/video_card.h"

namespace {

void StartAndSetMode() {
    InitDisplay();
    SetScreenMode(320, 200, 8);
}

}  // namespace

TEST(VbeModes, EachCardEndsInTheModeItCanGive) {
    const struct {
        const char* profile;
        bool vbe;
        uint32_t unmapsAtRestore;  // a VBE frame buffer was mapped along the way
    } cases[] = {
        {"vbe2", true, 1},          {"vbe1", false, 0},       {"vga", false, 0},
        {"vortex", false, 1},       {"no-320x200", false, 0}, {"bad-modeinfo", false, 0},
        {"no-signature", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        PowerOnWithCard(c.profile);
        StartAndSetMode();
        EXPECT_EQ(ScreenWidth, 320u);
        EXPECT_EQ(ScreenHeight, 200u);
        EXPECT_EQ(BytesPerPixel, 1u);
        const VideoCardView view = CurrentVideoView();
        ASSERT_TRUE(view.graphics);
        EXPECT_EQ(view.pixels, ScreenMemory);
        EXPECT_EQ(view.pitch, 320u);
        if (c.vbe) {
            ASSERT_NE(CurrentMode, nullptr);
            EXPECT_EQ(VbeUnusable, 0);
            EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kVbe);
            EXPECT_EQ(ScreenMemory, LinearToHost(CurrentMode->frameBuffer));
            EXPECT_EQ(CurrentMode->modeNumber, PcCurrentVbeMode());
            EXPECT_EQ(CurrentMode->bytesPerPixel, 1u);
        } else {
            EXPECT_EQ(VbeUnusable, 1);
            EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kMode13);
            EXPECT_EQ(ScreenMemory, LinearToHost(0xA0000));
        }
        EXPECT_EQ(PcDosBlocksInUse(), 0u);  // every call gave its buffer back
        EXPECT_EQ(PcReadCounters().unmappings, 0u);
        RestoreTextMode();
        EXPECT_EQ(PcReadCounters().unmappings, c.unmapsAtRestore);
        EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kText);
        RestoreTextMode();  // a second restore finds nothing left to unmap
        EXPECT_EQ(PcReadCounters().unmappings, c.unmapsAtRestore);
    }
}

TEST(VbeModes, VortexIsDowngradedOnlyAboveVersionTwo) {
    const struct {
        uint16_t version;
        uint16_t copyVersion;
        bool vbe;
    } cases[] = {{0x0300, 0x0102, false}, {0x0201, 0x0102, false}, {0x0200, 0x0200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        PowerOnWithCard("vortex");
        PcSetCardVersion(c.version);
        const uint8_t* info = GetControllerInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info[4] | (info[5] << 8), c.copyVersion);
        StartAndSetMode();
        EXPECT_EQ(PcCurrentVideoMode() == PcVideoMode::kVbe, c.vbe);
        // The VBE mode is set and mapped either way; only the version decides what is used.
        EXPECT_NE(CurrentMode, nullptr);
        EXPECT_EQ(PcReadCounters().mappings, 1u);
    }
}

TEST(VbeModes, AFailingModeInfoCallEndsTheSearch) {
    PowerOnWithCard("bad-modeinfo");
    StartAndSetMode();
    // Entries 0 and 1 were compared, entry 2 failed, nothing after it was asked or set.
    EXPECT_EQ(PcReadCounters().modeInfoCalls, 3u);
    EXPECT_EQ(PcReadCounters().modeSets, 0u);
    EXPECT_EQ(CurrentMode, nullptr);
}

TEST(VbeModes, OnlyAlOfAModeInfoAnswerIsTested) {
    // 1FFh is no mode of this card: it answers AX = 014Fh, which does not end the search.
    PowerOnWithCard("vbe2");
    uint8_t* list = LinearToHost(0xC0100);
    const uint8_t modes[] = {0xFF, 0x01, 0x53, 0x01, 0xFF, 0xFF};
    std::memcpy(list, modes, sizeof modes);
    StartAndSetMode();
    EXPECT_EQ(PcReadCounters().modeInfoCalls, 2u);
    EXPECT_EQ(PcCurrentVbeMode(), 0x153);
    ASSERT_NE(CurrentMode, nullptr);
    EXPECT_EQ(CurrentMode->modeNumber, 0x153u);
}

TEST(VbeModes, NoConventionalMemoryMeansModeThirteen) {
    PowerOnWithCard("vbe2");
    PcFailDosAllocations(true);
    EXPECT_EQ(GetControllerInfo(), nullptr);
    StartAndSetMode();
    EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kMode13);
    EXPECT_EQ(PcReadCounters().modeInfoCalls, 0u);
}

TEST(VbeModes, ASecondVbeModeIsRefusedWhileOneIsMapped) {
    PowerOnWithCard("vbe2");
    ASSERT_NE(SetVbeMode(320, 200, 8), nullptr);
    EXPECT_EQ(SetVbeMode(320, 200, 8), nullptr);
    ReleaseVbeMode();
    EXPECT_NE(SetVbeMode(640, 480, 8), nullptr);
    EXPECT_EQ(PcCurrentVbeMode(), 0x101);
    EXPECT_EQ(SetVbeMode(320, 200, 24), nullptr);  // mapped again: refused before any search
    ReleaseVbeMode();
    // 320 x 200 exists at 16 and 32 bits; 24 bits does not, whatever the resolution matches.
    EXPECT_EQ(SetVbeMode(320, 200, 24), nullptr);
    EXPECT_NE(SetVbeMode(320, 200, 16), nullptr);
    EXPECT_EQ(PcDosBlocksInUse(), 0u);
}

TEST(VbeControllerInfo, CopiesTheModeListAndStringsIntoTheCompanionArea) {
    const char* profiles[] = {"vbe2", "vbe1"};
    for (const char* profile : profiles) {
        SCOPED_TRACE(profile);
        PowerOnWithCard(profile);
        ASSERT_EQ(GetControllerInfo(), ControllerInfo);
        EXPECT_EQ(std::memcmp(ControllerInfo, "VESA", 4), 0);
        // The list comes first in the area, then the OEM string right behind its 0xFFFF.
        const uint8_t* list = ControllerInfoPointer(14);
        ASSERT_EQ(list, ControllerInfoArea);
        const uint8_t* end = list;
        while (end[0] != 0xFF || end[1] != 0xFF) {
            end += 2;
        }
        EXPECT_EQ(list[0] | (list[1] << 8), 0x100);
        const uint8_t* oem = ControllerInfoPointer(6);
        EXPECT_EQ(oem, end + 2);
        EXPECT_STREQ(reinterpret_cast<const char*>(oem),
                     reinterpret_cast<const char*>(LinearToHost(0xC0040)));
        const auto* vendor = reinterpret_cast<const char*>(ControllerInfoPointer(22));
        const auto* product = reinterpret_cast<const char*>(ControllerInfoPointer(26));
        const auto* revision = reinterpret_cast<const char*>(ControllerInfoPointer(30));
        const auto* afterOem =
            reinterpret_cast<const char*>(oem) + std::strlen((const char*)oem) + 1;
        EXPECT_EQ(vendor, afterOem);
        if (std::string(profile) == "vbe1") {
            // Below VBE 2.0 the three names share one empty string.
            EXPECT_STREQ(vendor, "");
            EXPECT_EQ(product, vendor);
            EXPECT_EQ(revision, vendor);
        } else {
            EXPECT_STRNE(vendor, "");
            EXPECT_EQ(product, vendor + std::strlen(vendor) + 1);
            EXPECT_EQ(revision, product + std::strlen(product) + 1);
        }
        EXPECT_EQ(PcDosBlocksInUse(), 0u);
    }
}

TEST(VbeControllerInfo, FailsWithoutTheSignatureOrAnAnswer) {
    for (const char* profile : {"vga", "no-signature"}) {
        PowerOnWithCard(profile);
        EXPECT_EQ(GetControllerInfo(), nullptr) << profile;
        EXPECT_EQ(PcDosBlocksInUse(), 0u) << profile;
    }
}

TEST(VbeModes, APcNobodyPoweredOnStillHasItsCard) {
    // A fresh process (the threadsafe death-test child) that skips PcPowerOn, as a tool may.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InitDisplay();
            SetScreenMode(320, 200, 8);
            std::_Exit(PcCurrentVideoMode() == PcVideoMode::kVbe ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VbeControllerInfo, TheCopiesMustFitTheCompanionArea) {
    // A 500-entry mode list (1002 bytes with its end) and the 20-byte OEM string fill 1022 of
    // the 1024 bytes: the one empty string of a VBE 1.2 answer still fits, the VBE 2.0 names
    // do not. A list without an end never fits.
    const struct {
        const char* profile;
        uint32_t entries;
        bool terminated;
        bool fits;
    } cases[] = {
        {"vbe1", 500, true, true},
        {"vbe2", 500, true, false},
        {"vbe2", 600, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.entries));
        PowerOnWithCard(c.profile);
        ASSERT_EQ(std::strlen(reinterpret_cast<const char*>(LinearToHost(0xC0040))), 19u);
        uint8_t* list = LinearToHost(0xC0100);  // where the BIOS's list pointer leads
        for (uint32_t i = 0; i < c.entries; ++i) {
            list[2 * i] = 0x01;
            list[2 * i + 1] = 0x01;
        }
        list[2 * c.entries] = c.terminated ? 0xFF : 0x01;
        list[2 * c.entries + 1] = c.terminated ? 0xFF : 0x01;
        EXPECT_EQ(GetControllerInfo() != nullptr, c.fits);
        EXPECT_EQ(PcDosBlocksInUse(), 0u);
    }
}

TEST(VbeControllerInfo, CopiesFillingTheAreaToItsLastByteFit) {
    // A 509-entry list and four empty strings take exactly 1024 bytes. The OEM string at 1020
    // is shorter than "VORTEX": no downgrade, and no reading past the area's end.
    PowerOnWithCard("vortex");
    uint8_t* list = LinearToHost(0xC0100);
    for (uint32_t i = 0; i < 509; ++i) {
        list[2 * i] = 0x01;
        list[2 * i + 1] = 0x01;
    }
    list[2 * 509] = list[2 * 509 + 1] = 0xFF;
    for (uint32_t at : {0xC0040u, 0xC0080u, 0xC00A0u, 0xC00C0u}) {
        *LinearToHost(at) = 0;
    }
    ASSERT_EQ(GetControllerInfo(), ControllerInfo);
    EXPECT_EQ(ControllerInfoPointer(6), ControllerInfoArea + 1020);
    EXPECT_EQ(ControllerInfoPointer(30), ControllerInfoArea + 1023);
    EXPECT_EQ(ControllerInfo[4] | (ControllerInfo[5] << 8), 0x0300);
}
