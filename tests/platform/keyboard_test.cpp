// Key events reach whatever vector 9 holds, one interrupt per byte, with the typematic
// repeats of a held key at their computed deadlines.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dos.h"
#include "platform/keyboard_controller.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace {

std::vector<uint8_t> Received;

void RecordingHandler() {
    Received.push_back(InPort(0x60));
    OutPort(0x20, 0x20);
}

class KeyboardController : public ::testing::Test {
  protected:
    void SetUp() override {
        PcPowerOn("vbe2");
        Received.clear();
        DosSetVector(9, RecordingHandler);
    }
};

using Bytes = std::vector<uint8_t>;

}  // namespace

TEST_F(KeyboardController, MakeBreakAndExtendedBytesArriveInOrder) {
    KeyboardControllerKey(0x4E, false, true, 0);
    KeyboardControllerKey(0x1C, true, true, 1000);  // keypad enter
    KeyboardControllerKey(0x1C, true, false, 2000);
    KeyboardControllerKey(0x4E, false, false, 3000);
    EXPECT_EQ(Received, (Bytes{0x4E, 0xE0, 0x1C, 0xE0, 0x9C, 0xCE}));
    EXPECT_EQ(PcReadCounters().endOfInterrupts, 6u);
}

TEST_F(KeyboardController, HostRepeatsAndStrayReleasesSendNothing) {
    KeyboardControllerKey(0x01, false, false, 0);  // never pressed
    KeyboardControllerKey(0x01, false, true, 10);
    KeyboardControllerKey(0x01, false, true, 20);  // the host's own auto-repeat
    EXPECT_EQ(Received, (Bytes{0x01}));
}

TEST_F(KeyboardController, HeldKeyRepeatsAfterHalfASecondThenAtTenPointNineHertz) {
    const uint64_t t0 = 1'000'000;
    KeyboardControllerKey(0x4E, false, true, t0);
    // Deadlines: t0 + 500000 + k * 10^7 / 109 (91743.1 us apart, rounded down each time).
    const struct {
        uint64_t at;
        size_t bytesSoFar;
    } steps[] = {
        {t0 + 499'999, 1}, {t0 + 500'000, 2}, {t0 + 591'742, 2}, {t0 + 591'743, 3},
        {t0 + 683'485, 3}, {t0 + 683'486, 4}, {t0 + 683'486, 4},
    };
    for (const auto& s : steps) {
        KeyboardControllerTick(s.at);
        EXPECT_EQ(Received.size(), s.bytesSoFar) << s.at - t0;
    }
    // A late tick gets every repeat it missed; the release stops them.
    KeyboardControllerTick(t0 + 500'000 + 5 * 10'000'000 / 109);
    EXPECT_EQ(Received.size(), 7u);
    // Repeats due before a release still come first: 17 by t0 + 2 s (k = 0 ... 16).
    KeyboardControllerKey(0x4E, false, false, t0 + 2'000'000);
    KeyboardControllerTick(t0 + 9'000'000);
    Bytes expected(1 + 17, 0x4E);
    expected.push_back(0xCE);
    EXPECT_EQ(Received, expected);
}

TEST_F(KeyboardController, OnlyTheNewestKeyRepeats) {
    KeyboardControllerKey(0x4E, false, true, 0);
    KeyboardControllerKey(0x4A, false, true, 100'000);
    KeyboardControllerTick(599'999);  // 0x4E's first repeat would be due by now
    KeyboardControllerTick(600'000);  // 0x4A's is
    KeyboardControllerKey(0x4A, false, false, 650'000);
    KeyboardControllerTick(5'000'000);  // releasing the repeating key ends repeats for good
    EXPECT_EQ(Received, (Bytes{0x4E, 0x4A, 0x4A, 0xCA}));
}

TEST(KeyboardBios, DefaultHandlerTakesTheByteAndAcknowledges) {
    PcPowerOn("vbe2");
    KeyboardControllerKey(0x1C, true, true, 0);
    EXPECT_EQ(PcReadCounters().endOfInterrupts, 2u);
    EXPECT_EQ(InPort(0x60), 0x1C);
}
