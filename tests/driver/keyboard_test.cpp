// The keyboard handler fed byte by byte through port 0x60, and WaitTicks on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "driver/driver.h"
#include "driver/timeline.h"
#include "platform/dos.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/pc_internal.h"
#include "platform/soundkit.h"

namespace {

// Feeds scancode bytes to the keyboard handler through interrupt vector 9 and checks what it
// changes: the KeyDown table, MusicVolume and TickCounter. The fixture picks the "none" sound
// device and swaps its setMasterVolume entry for a recorder, so DeviceWrites shows each step sent
// to the device, not just the final volume. These are globals that outlive a test, so they are
// reset before use. The last test leaves the keyboard aside and measures WaitTicks in virtual
// frames.
std::vector<uint8_t> DeviceWrites;
void RecordVolume(uint8_t volume) {
    DeviceWrites.push_back(volume);
}

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PcPowerOn("vbe2");
        ASSERT_TRUE(SoundKitChooseDevice("none"));
        ASSERT_TRUE(SoundKitStartup());
        // With "none" chosen, detection is expected to return false; configuring must still
        // succeed before a selected device exists.
        ASSERT_FALSE(SoundKitDetect());
        ASSERT_TRUE(SoundKitConfigure());
        device_ = SoundKitSelectedDevice();
        ASSERT_NE(device_, nullptr);
        // Saved before it is replaced; TearDown puts it back before SoundKitClose.
        savedEntry_ = device_->setMasterVolume;
        device_->setMasterVolume = RecordVolume;
        DeviceWrites.clear();
        std::fill(std::begin(KeyDown), std::end(KeyDown), 0);
        TickCounter.store(0);
        InstallKeyboard();
    }
    void TearDown() override {
        RestoreKeyboard();
        device_->setMasterVolume = savedEntry_;
        SoundKitClose();
    }
    // Calls whatever handler the vector holds at that moment, so after RestoreKeyboard the same
    // helper reaches the previous one.
    static void Interrupt(uint8_t byte) {
        PortsLatchKeyboardByte(byte);
        DosGetVector(9)();
    }

    SoundDevice* device_ = nullptr;
    void (*savedEntry_)(uint8_t) = nullptr;
};

struct KeyCase {
    const char* name;
    uint8_t volume;
    uint32_t ticks;
    std::vector<uint8_t> bytes;
    uint8_t wantVolume;
    std::vector<uint8_t> wantDeviceWrites;
    uint32_t wantTicks;
};

TEST_F(KeyboardTest, LiveControlsTable) {
    std::vector<uint8_t> upTo63;
    for (int v = 33; v <= 63; ++v) {
        upTo63.push_back(static_cast<uint8_t>(v));
    }
    // A volume step follows each interrupt for each key still held, plus before minus. From 63
    // with both held, plus writes nothing and minus gives 62; the next byte gives 63, then 62.
    // Hence also three steps for one plus and another key's make and break.
    const KeyCase cases[] = {
        {"plus once", 32, 0, {0x4E}, 33, {33}, 0},
        {"plus release applies nothing", 32, 0, {0x4E, 0xCE}, 33, {33}, 0},
        {"plus held repeats to 63", 32, 0, std::vector<uint8_t>(40, 0x4E), 63, upTo63, 0},
        {"other key while plus held", 32, 0, {0x4E, 0x1E, 0x9E}, 35, {33, 34, 35}, 0},
        {"minus once", 32, 0, {0x4A}, 31, {31}, 0},
        {"minus at 0", 0, 0, {0x4A, 0x4A, 0xCA}, 0, {}, 0},
        {"both held cancel", 40, 0, {0x4E, 0x4A, 0x4A}, 41, {41, 42, 41, 42, 41}, 0},
        {"both held at 63 go down", 63, 0, {0x4E, 0x4A, 0x4A}, 62, {62, 63, 62}, 0},
        {"main plus and minus", 32, 0, {0x0D, 0x0C, 0x8D, 0x8C}, 32, {}, 0},
        {"escape once", 32, 5, {0x01, 0x81}, 32, {}, 0x01000005},
        {"escape held", 32, 5, {0x01, 0x01, 0x01}, 32, {}, 0x03000005},
        {"escape top byte wraps", 32, 0xFF000005, {0x01}, 32, {}, 0x00000005},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases end with a key still down, which would go on stepping the volume in the
        // next case.
        std::fill(std::begin(KeyDown), std::end(KeyDown), 0);
        MusicVolume.store(c.volume);
        TickCounter.store(c.ticks);
        DeviceWrites.clear();
        const uint32_t eoiBefore = PcReadCounters().endOfInterrupts;
        for (uint8_t byte : c.bytes) {
            Interrupt(byte);
        }
        EXPECT_EQ(MusicVolume.load(), c.wantVolume);
        EXPECT_EQ(DeviceWrites, c.wantDeviceWrites);
        // Each escape make adds 1 << 24, modulo 2^32: 0xFF000005 becomes 0x00000005.
        EXPECT_EQ(TickCounter.load(), c.wantTicks);
        EXPECT_EQ(PcReadCounters().endOfInterrupts - eoiBefore, c.bytes.size());
    }
}

TEST_F(KeyboardTest, KeyTableFollowsMakeAndBreak) {
    Interrupt(0x60);
    Interrupt(0x1E);
    EXPECT_EQ(KeyDown[0x60], 1);
    EXPECT_EQ(KeyDown[0x1E], 1);
    Interrupt(0xE0);  // an extended key's prefix reads as the break of 0x60
    EXPECT_EQ(KeyDown[0x60], 0);
    Interrupt(0x9E);
    EXPECT_EQ(KeyDown[0x1E], 0);
}

TEST_F(KeyboardTest, HeldKeypadPlusThroughTheController) {
    // The real path: the controller's typematic repeats raise IRQ 1 until 63 is reached.
    MusicVolume.store(60);
    KeyboardControllerKey(0x4E, false, true, 0);
    EXPECT_EQ(MusicVolume.load(), 61);
    // The first repeat is due at 500000, not one unit earlier.
    KeyboardControllerTick(499999);
    EXPECT_EQ(MusicVolume.load(), 61);
    KeyboardControllerTick(500000);
    EXPECT_EQ(MusicVolume.load(), 62);
    // One late call catches up; repeats beyond 63 write nothing to the device.
    KeyboardControllerTick(5000000);
    EXPECT_EQ(MusicVolume.load(), 63);
    KeyboardControllerKey(0x4E, false, false, 5000001);
    EXPECT_EQ(KeyDown[0x4E], 0);
    EXPECT_EQ(DeviceWrites, (std::vector<uint8_t>{61, 62, 63}));
}

TEST_F(KeyboardTest, RestoreGivesThePreviousHandlerBack) {
    Interrupt(0x1E);
    RestoreKeyboard();
    Interrupt(0x4E);  // the BIOS handler now
    EXPECT_EQ(KeyDown[0x4E], 0);
    EXPECT_EQ(KeyDown[0x1E], 1);  // the table keeps what it last saw
    EXPECT_TRUE(DeviceWrites.empty());
    InstallKeyboard();  // for TearDown
}

TEST(WaitTicksTest, SurplusCarriesIntoTheNextWait) {
    MachineUseVirtualClock(70);
    TickCounter.store(0);
    MachineStartTimer(100000, TickCallback);
    const uint64_t frames = MachineFrameCount();
    WaitTicks(700);
    // 700 ticks at 100 Hz are 490 frames at 70 fps; at most one tick beyond the wait.
    EXPECT_EQ(MachineFrameCount() - frames, 490u);
    EXPECT_LE(TickCounter.load(), 1u);
    // With the timer stopped only WaitTicks changes the counter, so exact values can be expected
    // below.
    MachineStopTimer();

    // Escape's surplus ends this wait and the next one at once, without a yield.
    TickCounter.store((1u << 24) + 5);
    // The counter starts at 16777221; each wait just subtracts its 700, leaving 16776521 and then
    // 16775821.
    const uint64_t before = MachineFrameCount();
    WaitTicks(700);
    EXPECT_EQ(TickCounter.load(), (1u << 24) + 5 - 700);
    WaitTicks(700);
    EXPECT_EQ(TickCounter.load(), (1u << 24) + 5 - 1400);
    EXPECT_EQ(MachineFrameCount(), before);
}

}  // namespace
