// Pause and seek in a real-time show (headless, in this process, driven as a host drives it):
// the frame shown at each moment reached, forwards and backwards, inside pictures and scenes
// and at the cuts, is the whole capture's frame there, pixel for pixel, and the music played
// from there is the capture's, sample for sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/show_chapters.cpp"
#include "driver/timeline.h"
#include "host/host.h"
#include "host/hosts.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/show_control.h"
#include "platform/soundkit.h"
#include "tests/support/png_read.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPack = DRUML_BINARY_DIR "/pack";
constexpr uint32_t kFps = 70;
constexpr size_t kSecond = 44100;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class SeekTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("druml-seek-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string command = "SDL_AUDIODRIVER=dummy '" + std::string(DRUML_EXE) +
                                    "' --data '" + kPack.string() + "' --record '" +
                                    (dir_ / "whole").string() + "' >/dev/null 2>&1 </dev/null";
        wholeStatus_ = std::system(command.c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Frame `index` of the whole capture, through its palette.
    static std::vector<uint8_t> CaptureRgb(uint64_t index) {
        char name[16];
        std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
        const ReadPng png = ReadPngFile((dir_ / "whole" / name).string());
        std::vector<uint8_t> rgb;
        for (const uint8_t p : png.pixels) {
            rgb.insert(rgb.end(), png.palette.begin() + p * 3, png.palette.begin() + p * 3 + 3);
        }
        return rgb;
    }

    // Waits until the trace holds `count` pause events: the show stands at a frame.
    static bool WaitForPauses(size_t count) {
        for (int i = 0; i < 5000; ++i) {
            if (Count(ReadAll(dir_ / "trace.json"), "\"event\": \"pause\"") >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static fs::path dir_;
    static int wholeStatus_;
};
fs::path SeekTest::dir_;
int SeekTest::wholeStatus_ = -1;

TEST_F(SeekTest, EveryMomentReachedIsTheWholeCapturesFrameAndMusic) {
    ASSERT_EQ(wholeStatus_, 0);
    PcPowerOn("vbe2");
    SetDataRoot(kPack.string());
    const std::string wav = (dir_ / "played.wav").string();
    ASSERT_TRUE(SoundKitChooseDevice(("wav:" + wav).c_str()));
    MachineSetChapters(RunningOrderChapters());
    MachineSetShowLength(uint64_t{kShowLengthSeconds} * 1000000);
    MachineConfig config;
    config.mode = MachineMode::kHeadless;
    config.traceFile = (dir_ / "trace.json").string();
    std::string error;
    ASSERT_TRUE(HostStart(config, error)) << error;
    MachineSetPaused(true);  // from the first frame on
    std::thread show([] { RunShow(0, nullptr); });
    ASSERT_TRUE(WaitForPauses(1));

    // Forwards and backwards; inside the title, the credits, the garden, an interlude, the
    // tunnel, the meadow, the sea, the ending and the farewell; at the cuts into the garden,
    // the first interlude and the tunnel; and back to the very start. Where `play` is set
    // the music goes on from there for a while, to be found in what was played.
    struct Moment {
        double seconds;
        bool play;
    };
    const Moment moments[] = {{40, true},  {5, false},     {20.5, false}, {62, false},
                              {34, true},  {84, false},    {69, false},   {66, false},
                              {118, true}, {110.2, false}, {124, false},  {130, false},
                              {3.5, true}, {0, false}};
    size_t pauses = 1;
    std::vector<uint64_t> played;  // the first sample of each stretch of music played
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.seconds);
        const uint64_t micros = static_cast<uint64_t>(moment.seconds * 1e6 + 0.5);
        MachineSeek(micros);
        ASSERT_TRUE(WaitForPauses(++pauses));
        const uint64_t frame = MachineFrameAtMicros(micros, kFps);
        // The real clock when it was shown, within the frame's own time.
        EXPECT_GE(MachineShowMicros(), frame * 1000000 / kFps);
        EXPECT_LT(MachineShowMicros(), (frame + 1) * 1000000 / kFps);
        std::vector<uint8_t> shown;
        HeadlessShownRgb(MachineHost(), shown);
        ASSERT_EQ(shown, CaptureRgb(frame)) << "frame " << frame;
        if (moment.play) {
            played.push_back(frame * kSecond / kFps);
            MachineSetPaused(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            MachineSetPaused(true);
            ASSERT_TRUE(WaitForPauses(++pauses));
        }
    }
    // To the last frame, and on to the show's own end.
    MachineSeek(uint64_t{kShowLengthSeconds} * 1000000);
    ASSERT_TRUE(WaitForPauses(++pauses));
    std::vector<uint8_t> last;
    HeadlessShownRgb(MachineHost(), last);
    EXPECT_EQ(last, CaptureRgb(uint64_t{kShowLengthSeconds} * kFps - 1));
    MachineSetPaused(false);
    show.join();
    HostShutdown();

    const std::string trace = ReadAll(dir_ / "trace.json");
    EXPECT_EQ(Count(trace, "\"event\": \"seek\""), std::size(moments) + 1);
    EXPECT_EQ(Count(trace, "\"event\": \"resume\""), played.size() + 1);
    EXPECT_NE(trace.find("\"event\": \"shutdown\""), std::string::npos);

    // Each stretch of music played holds the capture's next second from its moment on.
    const std::string whole = ReadAll(dir_ / "whole" / "audio.wav");
    const std::string heard = ReadAll(wav);
    ASSERT_GT(heard.size(), 44u);
    for (const uint64_t first : played) {
        SCOPED_TRACE(first);
        const std::string second = whole.substr(44 + first * 4, kSecond * 4);
        ASSERT_EQ(second.size(), kSecond * 4);
        ASSERT_NE(second, std::string(second.size(), '\0'));
        bool found = false;
        for (size_t at = heard.find(second.substr(0, 64), 44); at != std::string::npos && !found;
             at = heard.find(second.substr(0, 64), at + 4)) {
            found = (at - 44) % 4 == 0 && heard.compare(at, second.size(), second) == 0;
        }
        EXPECT_TRUE(found) << "the music from sample " << first << " was not played as captured";
    }
}

}  // namespace
