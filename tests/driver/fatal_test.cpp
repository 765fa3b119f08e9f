// The fatal-error exit: its message and status, and the undo of whatever start-up set up.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/timeline.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/soundkit.h"

namespace {

void SetMode13() {
    RealModeRegisters regs = {};
    regs.eax = 0x0013;
    BiosVideoInterrupt(regs);
}

// A kit error code that none of the undo steps leaves behind, to see that none was called.
void MarkKitUntouched() {
    SoundKitLoadModule("music\\try6.s3m");  // the kit is not initialised
    ASSERT_EQ(SoundKitLastError(), kSoundKitErrorNotInitialised);
}

class FatalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PcPowerOn("vbe2");
        MachineUseVirtualClock(70);
        StartUpState = {};
        ModuleHandle = nullptr;
    }
};

TEST_F(FatalTest, MessageAndStatus) {
    EXPECT_EXIT(FatalError("Not enough memory for Aligned Buffer."), ::testing::ExitedWithCode(1),
                "^Druml Error : Not enough memory for Aligned Buffer\\.\n\n$");
    EXPECT_EXIT(FatalError("Unable to load file : textures\\log.gif"), ::testing::ExitedWithCode(1),
                "^Druml Error : Unable to load file : textures\\\\log\\.gif\n\n$");
}

TEST_F(FatalTest, BeforeTheKitOnlyTextModeIsRestored) {
    StartUpState.textMode = true;
    SetMode13();
    SoundKitClose();
    MarkKitUntouched();
    UndoSetUp();
    EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kText);
    EXPECT_EQ(SoundKitLastError(), kSoundKitErrorNotInitialised);
}

TEST_F(FatalTest, UndoesEverythingOnceAndPassesOverFailures) {
    SetDataRoot(DRUML_BINARY_DIR "/pack");
    const InterruptHandler bios = DosGetVector(9);
    ASSERT_TRUE(SoundKitChooseDevice("none"));
    ASSERT_TRUE(SoundKitStartup());
    ASSERT_TRUE(SoundKitConfigure());
    ASSERT_TRUE(SoundKitInit());
    StartUpState.kitInitialised = true;
    StartUpState.textMode = true;
    ModuleHandle = SoundKitLoadModule("music\\try6.s3m");
    ASSERT_NE(ModuleHandle, nullptr);
    StartUpState.moduleLoaded = true;
    ASSERT_TRUE(SoundKitSetTimerCallbacks(100000, false, TickCallback, nullptr, nullptr, nullptr));
    StartUpState.timerInstalled = true;
    InstallKeyboard();
    // Marked as playing but never started: the stop fails and the rest must still be undone.
    StartUpState.musicPlaying = true;
    SetMode13();

    UndoSetUp();
    EXPECT_EQ(DosGetVector(9), bios);
    EXPECT_EQ(ModuleHandle, nullptr);
    EXPECT_EQ(PcCurrentVideoMode(), PcVideoMode::kText);
    EXPECT_FALSE(StartUpState.musicPlaying || StartUpState.keyboardInstalled ||
                 StartUpState.moduleLoaded || StartUpState.timerInstalled ||
                 StartUpState.kitInitialised || StartUpState.textMode);
    EXPECT_FALSE(SoundKitRemoveTimerCallbacks());  // already removed
    EXPECT_FALSE(SoundKitClose());                 // already closed

    // A second pass calls nothing (a double free of the module would show under ASan).
    MarkKitUntouched();
    UndoSetUp();
    EXPECT_EQ(SoundKitLastError(), kSoundKitErrorNotInitialised);
}

// Text mode set by start-up, plus the one step a case is about.
StartUpRecord TextModeAnd(bool StartUpRecord::*step) {
    StartUpRecord record{};
    record.textMode = true;
    record.*step = true;
    return record;
}

TEST_F(FatalTest, ShutDownFailuresAreFatal) {
    // Each case marks one step as set up while the kit, closed, has nothing of it: that
    // step's call fails, and the failure must end the program with its own message.
    struct Case {
        const char* name;
        StartUpRecord state;
        const char* stderrPattern;
    };
    const Case cases[] = {
        {"stop", TextModeAnd(&StartUpRecord::musicPlaying),
         "^Druml Error : Could not stop module\\.\n\n$"},
        {"free", TextModeAnd(&StartUpRecord::moduleLoaded),
         "^Druml Error : Could not free module\\.\n\n$"},
        {"timer", TextModeAnd(&StartUpRecord::timerInstalled),
         "^Druml Error : Could not remove timer\\.\n\n$"},
        {"close", TextModeAnd(&StartUpRecord::kitInitialised),
         "^Druml Error : Could not close Midas\\.\n\n$"},
    };
    SoundKitClose();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartUpState = c.state;
        ModuleHandle = nullptr;
        EXPECT_EXIT(ShutDown(), ::testing::ExitedWithCode(1), c.stderrPattern);
    }
    StartUpState = {};
}

TEST_F(FatalTest, FatalAfterSetUpStillPrintsItsMessage) {
    SetDataRoot(DRUML_BINARY_DIR "/pack");
    ASSERT_TRUE(SoundKitChooseDevice("none"));
    ASSERT_TRUE(SoundKitStartup());
    ASSERT_TRUE(SoundKitConfigure());
    ASSERT_TRUE(SoundKitInit());
    StartUpState.kitInitialised = true;
    StartUpState.textMode = true;
    InstallKeyboard();
    EXPECT_EXIT(FatalError("Could not play module."), ::testing::ExitedWithCode(1),
                "^Druml Error : Could not play module\\.\n\n$");
    RestoreKeyboard();
    SoundKitClose();
}

}  // namespace
