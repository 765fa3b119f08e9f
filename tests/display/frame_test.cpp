// The screen description, the frames, clear / present and the palette upload.
#include <gtest/gtest.h>

#include <cstring>

#include "display_fixture.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/video_card.h"

// Each test powers on an emulated PC with a named card and then checks the display's global state,
// or the memory and palette the card would show. That state outlives a test, so PowerOnWithCard
// resets it first, and InitDisplay comes before SetScreenMode wherever a mode is needed. The span
// target and palette tests work without setting a mode.
TEST(Frames, SetScreenModeDescribesTheScreen) {
    for (const char* profile : {"vbe2", "vga"}) {
        SCOPED_TRACE(profile);
        PowerOnWithCard(profile);
        InitDisplay();
        SetScreenMode(320, 200, 8);
        // The centre lies between pixels: columns 0 to 319 have their middle at 319 / 2 = 159.5.
        EXPECT_EQ(ScreenCentreX, 159.5f);
        EXPECT_EQ(ScreenCentreY, 99.5f);
        EXPECT_EQ(FrameBytes, 64000u);
        EXPECT_EQ(FrameDwords, 16000u);
        ASSERT_NE(RowOffsets, nullptr);
        EXPECT_EQ(RowOffsets[0], 0u);
        EXPECT_EQ(RowOffsets[199], 63680u);
        EXPECT_NE(RenderBuffer, nullptr);
        EXPECT_NE(BackdropBuffer, nullptr);
        EXPECT_NE(RenderBuffer, BackdropBuffer);
    }
}

TEST(Frames, SettingTheSameModeAgainKeepsEverything) {
    PowerOnWithCard("vbe2");
    InitDisplay();
    SetScreenMode(320, 200, 8);
    const uint8_t* render = RenderBuffer;
    const uint8_t* backdrop = BackdropBuffer;
    const uint32_t* rows = RowOffsets;
    const uint8_t* screen = ScreenMemory;
    // A copy of the counters, so the calls below can be shown to add no mode set and no DOS
    // allocation.
    const PcCounters before = PcReadCounters();
    SetScreenMode(320, 200, 15);  // 15 / 8 is one byte per pixel too
    SetScreenMode(320, 200, 8);
    EXPECT_EQ(RenderBuffer, render);
    EXPECT_EQ(BackdropBuffer, backdrop);
    EXPECT_EQ(RowOffsets, rows);
    EXPECT_EQ(ScreenMemory, screen);
    EXPECT_EQ(PcReadCounters().modeSets, before.modeSets);
    EXPECT_EQ(PcReadCounters().dosAllocations, before.dosAllocations);
}

TEST(Frames, SpanTargetRowsAndBuffer) {
    PowerOnWithCard("vga");
    // A marker just past the three rows set next, which must survive.
    SpanRowOffsets[3] = 12345;
    SetSpanTarget(320, 3, RenderBuffer);
    EXPECT_EQ(SpanRowOffsets[2], 640u);
    EXPECT_EQ(SpanRowOffsets[3], 12345u);  // beyond the height: untouched
    uint8_t target[4];
    SetSpanTarget(7, 0, target);  // entry 0 is written even for no rows
    EXPECT_EQ(SpanRowOffsets[0], 0u);
    EXPECT_EQ(SpanTarget, target);
    SetSpanTarget(2, 5000, target);  // taller than the table: filled to its end, no further
    // The table has 1024 entries, so the last one is 1023 * 2 = 2046 although 5000 rows were asked
    // for.
    EXPECT_EQ(SpanRowOffsets[1023], 2046u);
}

TEST(Frames, ClearAndPresentCoverExactlyOneFrame) {
    PowerOnWithCard("vga");
    InitDisplay();
    SetScreenMode(320, 200, 8);
    uint8_t* vga = LinearToHost(0xA0000);
    // Fills the whole 64 KB window, which is 1536 bytes more than a frame. The first byte behind
    // the frame then shows whether a clear or present runs too far.
    std::memset(vga, 0x55, 0x10000);
    ClearFrame(ScreenMemory);
    EXPECT_EQ(vga[0], 0);
    EXPECT_EQ(vga[63999], 0);
    EXPECT_EQ(vga[64000], 0x55);

    for (uint32_t i = 0; i < FrameBytes; ++i) {
        // The row term makes each row start 193 higher than the last, modulo 256 (320 * 7 + 1 =
        // 2241), so a copy that is off by one row or one byte would not match.
        RenderBuffer[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    PresentFrame(RenderBuffer);
    const VideoCardView view = CurrentVideoView();
    EXPECT_EQ(std::memcmp(view.pixels, RenderBuffer, FrameBytes), 0);
    EXPECT_EQ(vga[64000], 0x55);
}

TEST(Frames, PresentReachesTheMappedFrameBuffer) {
    PowerOnWithCard("vbe2");
    InitDisplay();
    SetScreenMode(320, 200, 8);
    // Without this check a fallback to mode 13h would leave the mapped frame buffer untested.
    ASSERT_EQ(PcCurrentVideoMode(), PcVideoMode::kVbe);
    std::memset(RenderBuffer, 0x2A, FrameBytes);
    PresentFrame(RenderBuffer);
    const VideoCardView view = CurrentVideoView();
    EXPECT_EQ(view.pixels[0], 0x2A);
    EXPECT_EQ(view.pixels[63999], 0x2A);
    EXPECT_EQ(view.pixels[64000], 0);
}

TEST(Frames, UploadPaletteWritesIndexZeroThen768Bytes) {
    PowerOnWithCard("vga");
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        // Colour components on the VGA have 6 bits, so the values stay within 0 to 63 and can be
        // compared unchanged with the card's palette.
        palette[i] = static_cast<uint8_t>((i * 5) & 0x3F);
    }
    OutPort(0x3C8, 77);  // a half-written entry from before must not matter
    OutPort(0x3C9, 1);
    // Logging starts after the two stray writes, so they are not among the 769 entries counted
    // below.
    PcSetPortLog(true);
    UploadPalette(palette);
    PcSetPortLog(false);
    const auto log = PcTakePortLog();
    ASSERT_EQ(log.size(), 769u);
    EXPECT_EQ(log[0], (std::pair<uint16_t, uint8_t>{0x3C8, 0}));
    for (int i = 0; i < 768; ++i) {
        // The card moves on to the next component after each data write, so one index write serves
        // all 256 colours.
        ASSERT_EQ(log[i + 1], (std::pair<uint16_t, uint8_t>{0x3C9, palette[i]})) << i;
    }
    EXPECT_EQ(std::memcmp(CurrentVideoView().dac, palette, 768), 0);
}
