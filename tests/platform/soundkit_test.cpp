// The sound kit: device choice and the configuration screens, module load, the mixer's volume
// and its same-bytes-every-run output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/soundkit.h"
#include "platform/soundtrack.h"

namespace {

// Runs the sound kit through startup, detection, configuration, init, playing and close, and
// checks the answers. The menu tests feed typed lines from a shared script through ScriptedAnswer;
// the play tests use a fixture that selects the "none" device and mixes into buffers, so output
// can be compared sample by sample. Clock and device choice outlive a test, so tests put back the
// virtual clock and "auto" for those that follow.
const std::string kPack = DRUML_BINARY_DIR "/pack";

std::vector<std::string> MenuAnswers;
// Index of the next answer; it must go back to 0 with each new script, or the case starts part-way
// in.
size_t MenuNext = 0;
// Hands out the script one line a call. Once it is used up it returns false and leaves line alone,
// which stands for the end of input.
bool ScriptedAnswer(std::string& line) {
    if (MenuNext >= MenuAnswers.size()) {
        return false;
    }
    line = MenuAnswers[MenuNext++];
    return true;
}

struct MenuCase {
    const char* name;
    std::vector<std::string> answers;
    bool configured;
    const char* device;  // name of the selected device, nullptr for none
};

TEST(SoundKitTest, ConfigurationScreens) {
    // A real clock with no host attached: no device can be found.
    MachineUseRealClock();
    // An empty file name leads back to the device question, not to a second file prompt: in "2",
    // "", "3" the last answer picks No Sound.
    const MenuCase cases[] = {
        {"no sound", {"3"}, true, "No Sound"},
        {"wav file", {"2", " out.wav "}, true, "WAV file writer"},
        {"empty wav name asks again", {"2", "", "3"}, true, "No Sound"},
        {"retry finds nothing, then leave", {"1", "q"}, false, nullptr},
        {"unknown answers, then escape", {"7", "hello", "\x1b"}, false, nullptr},
        {"end of input", {}, false, nullptr},
        {"end of input at the file name", {"2"}, false, nullptr},
    };
    ASSERT_TRUE(SoundKitChooseDevice("auto"));
    SoundKitSetMenuInput(ScriptedAnswer);
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        MenuAnswers = c.answers;
        MenuNext = 0;
        ASSERT_TRUE(SoundKitStartup());
        EXPECT_FALSE(SoundKitDetect());
        EXPECT_EQ(SoundKitConfigure(), c.configured);
        if (c.device) {
            ASSERT_NE(SoundKitSelectedDevice(), nullptr);
            EXPECT_STREQ(SoundKitSelectedDevice()->name, c.device);
            EXPECT_FALSE(SoundKitSelectedDevice()->real);
        } else {
            EXPECT_EQ(SoundKitSelectedDevice(), nullptr);
            EXPECT_EQ(SoundKitLastError(), 0);  // the user left: no error
        }
        SoundKitClose();
    }
    SoundKitSetMenuInput(nullptr);

    // A device the command line demands but cannot be had is a failed configuration.
    ASSERT_TRUE(SoundKitChooseDevice("sdl"));
    ASSERT_TRUE(SoundKitStartup());
    EXPECT_FALSE(SoundKitDetect());
    EXPECT_FALSE(SoundKitConfigure());
    EXPECT_NE(SoundKitLastError(), 0);
    SoundKitClose();
    MachineUseVirtualClock(70);
}

TEST(SoundKitTest, ChooseDeviceOptions) {
    for (const char* good : {"auto", "sdl", "none", "wav:x.wav"}) {
        EXPECT_TRUE(SoundKitChooseDevice(good)) << good;
    }
    // Names are case-sensitive, and the WAV choice needs both the colon and a file name after it.
    for (const char* bad : {"", "wav:", "SDL", "alsa", "wav"}) {
        EXPECT_FALSE(SoundKitChooseDevice(bad)) << bad;
    }
    EXPECT_TRUE(SoundKitChooseDevice("auto"));
}

TEST(SoundKitTest, CaptureCountsAsADevice) {
    MachineUseVirtualClock(70);
    ASSERT_TRUE(SoundKitChooseDevice("auto"));
    ASSERT_TRUE(SoundKitStartup());
    // Under the virtual clock detection alone selects a device, so init follows without a
    // configure step.
    EXPECT_TRUE(SoundKitDetect());
    ASSERT_NE(SoundKitSelectedDevice(), nullptr);
    EXPECT_TRUE(SoundKitSelectedDevice()->real);
    EXPECT_TRUE(SoundKitInit());
    EXPECT_TRUE(SoundKitClose());
}

// 65536 is full gain. The curve is not a straight line through both ends: v * 65536 / 63 would
// give 33288 at 32, where exactly half is required.
TEST(SoundKitTest, VolumeGainEnds) {
    EXPECT_EQ(SoundKitVolumeGain(0), 0);
    EXPECT_EQ(SoundKitVolumeGain(32), 32768);
    EXPECT_EQ(SoundKitVolumeGain(63), 65536);
    for (int v = 1; v <= 63; ++v) {
        EXPECT_GT(SoundKitVolumeGain(v), SoundKitVolumeGain(v - 1)) << v;
    }
}

class SoundKitPlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MachineUseVirtualClock(70);
        SetDataRoot(kPack);
        ASSERT_TRUE(SoundKitChooseDevice("none"));
        ASSERT_TRUE(SoundKitStartup());
        ASSERT_TRUE(SoundKitConfigure());
        ASSERT_TRUE(SoundKitInit());
    }
    void TearDown() override {
        SoundKitClose();
        SoundKitChooseDevice("auto");
    }
    // The first `frames` frames of the module at a master volume.
    static std::vector<int16_t> Render(SoundModule* module, uint8_t volume, size_t frames) {
        SoundKitSelectedDevice()->setMasterVolume(volume);
        EXPECT_TRUE(SoundKitPlayModule(module, 0));
        // Two samples a frame. The filler 0x5555 makes samples the mixer failed to write stand out
        // from silence.
        std::vector<int16_t> out(frames * 2, 0x5555);
        SoundKitMix(out.data(), frames / 2);
        // The offset counts samples, the length frames. With 220623 frames the first call fills
        // 110311, so the second starts at sample 220622, not 220623.
        SoundKitMix(out.data() + frames / 2 * 2, frames - frames / 2);
        EXPECT_TRUE(SoundKitStopModule(module));
        return out;
    }
};

TEST_F(SoundKitPlayTest, MixerVolumeAndRepeatability) {
    SoundModule* module = SoundKitLoadModule("MUSIC\\Try6.S3M");
    ASSERT_NE(module, nullptr);

    std::vector<int16_t> silence(512, 0x5555);
    SoundKitMix(silence.data(), 256);
    EXPECT_EQ(silence, std::vector<int16_t>(512, 0));  // nothing plays yet

    constexpr size_t kFrames = 3 * 44100;
    std::vector<int16_t> full = Render(module, 63, kFrames);
    std::vector<int16_t> again = Render(module, 63, kFrames);
    std::vector<int16_t> half = Render(module, 32, kFrames);
    std::vector<int16_t> mute = Render(module, 0, kFrames);
    EXPECT_EQ(full, again);
    size_t loud = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        loud += full[i] != 0;
        // The volume scales the finished sample by gain / 65536, with a shift that rounds down: 3
        // becomes 1 and -3 becomes -2. Dividing by 2 would give -1 and fail.
        ASSERT_EQ(half[i], static_cast<int16_t>((full[i] * 32768) >> 16)) << i;
        ASSERT_EQ(mute[i], 0) << i;
    }
    // Keeps the comparisons above from passing on a silent render.
    EXPECT_GT(loud, full.size() / 4);

    SoundKitMix(silence.data(), 256);
    EXPECT_EQ(silence, std::vector<int16_t>(512, 0));  // stopped
    EXPECT_TRUE(SoundKitFreeModule(module));
}

// Frames passed over (a pre-roll) move the music on exactly: what follows is what a mixer that
// produced every frame would give next, whatever the slicing; and a moment already rendered is
// rendered again the same after the cursor went back to it.
TEST_F(SoundKitPlayTest, PassedOverFramesLeaveTheMusicWhereItWouldBe) {
    SoundModule* module = SoundKitLoadModule("MUSIC\\Try6.S3M");
    ASSERT_NE(module, nullptr);
    constexpr size_t kFrames = 5 * 44100 + 123;
    const std::vector<int16_t> full = Render(module, 40, kFrames);
    for (const size_t skip : {size_t{1}, size_t{630}, size_t{44100 * 3 + 7}}) {
        SCOPED_TRACE(skip);
        // Volume is not set again here: the 40 given to Render has to last, or the samples would
        // not match.
        ASSERT_TRUE(SoundKitPlayModule(module, 0));
        // A null buffer passes frames over. Of 630 the two calls skip 210 and 420; of 1 they skip
        // 0 and 1, so an empty slice is covered too.
        SoundKitMix(nullptr, skip / 3);
        SoundKitMix(nullptr, skip - skip / 3);
        std::vector<int16_t> rest((kFrames - skip) * 2, 0x5555);
        SoundKitMix(rest.data(), kFrames - skip);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), full.begin() + skip * 2));
        // The seek takes a frame counted from the start of the music: for 630 it goes back to 315,
        // so the output must match full from sample 630 on.
        SoundtrackSeek(skip / 2);
        std::vector<int16_t> again((kFrames - skip) * 2, 0x5555);
        SoundKitMix(again.data(), kFrames - skip);
        EXPECT_TRUE(std::equal(again.begin(), again.end(), full.begin() + skip / 2 * 2));
        EXPECT_TRUE(SoundKitStopModule(module));
    }
    EXPECT_TRUE(SoundKitFreeModule(module));
}

TEST_F(SoundKitPlayTest, ModulesThatCannotBeLoaded) {
    for (const char* path :
         {"music\\none.s3m", "..\\pack\\music\\try6.s3m", "scenes", "textures\\log.gif"}) {
        EXPECT_EQ(SoundKitLoadModule(path), nullptr) << path;
        EXPECT_NE(SoundKitLastError(), 0) << path;
    }
}

TEST_F(SoundKitPlayTest, TicksCountFromPlay) {
    static int calls = 0;
    // A static keeps its value when the test is repeated in one process, so it needs this reset.
    calls = 0;
    SoundModule* module = SoundKitLoadModule("music\\try6.s3m");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(SoundKitSetTimerCallbacks(
        100000, false, [] { ++calls; }, nullptr, nullptr, nullptr));
    EXPECT_FALSE(SoundKitSetTimerCallbacks(
        100000, false, [] {}, nullptr, nullptr, nullptr));
    for (int i = 0; i < 7; ++i) {
        MachineYield();
    }
    EXPECT_EQ(SoundKitTicksSincePlay(), -1);
    ASSERT_TRUE(SoundKitPlayModule(module, 0));
    EXPECT_EQ(SoundKitTicksSincePlay(), 0);
    for (int i = 0; i < 70; ++i) {
        MachineYield();
    }
    EXPECT_EQ(SoundKitTicksSincePlay(), 100);
    // The callback runs from the moment it is set, while ticks count from play: 70 yields make 100
    // ticks, and the 7 yields before play add 10 more calls, 110 in all.
    EXPECT_EQ(calls, 110);
    EXPECT_TRUE(SoundKitStopModule(module));
    EXPECT_FALSE(SoundKitStopModule(module));
    EXPECT_TRUE(SoundKitRemoveTimerCallbacks());
    EXPECT_FALSE(SoundKitRemoveTimerCallbacks());
    EXPECT_TRUE(SoundKitFreeModule(module));
}

}  // namespace
