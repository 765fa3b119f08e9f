// The virtual clock: ticks, show time, audio slices and scripted keys follow the yields exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fatal.h"
#include "platform/host_port.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/trace.h"

namespace {

uint64_t Ticks = 0;
void CountTick() {
    ++Ticks;
}

uint64_t MixedFrames = 0;
void CountingMix(int16_t* stereo, size_t frames) {
    for (size_t i = 0; stereo != nullptr && i < frames; ++i) {
        // A ramp, so a lost or repeated slice shows in the file.
        stereo[i * 2] = static_cast<int16_t>(MixedFrames + i);
        stereo[i * 2 + 1] = static_cast<int16_t>(-static_cast<int16_t>(MixedFrames + i));
    }
    MixedFrames += frames;
}

int64_t FakeMusicTicks = -1;
int64_t FakeMusicClock() {
    return FakeMusicTicks;
}

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("druml_machine_") + std::to_string(getpid()) + "_" + name))
        .string();
}

class VirtualMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        MachineTeardown();
        PcPowerOn("vbe2");
        MachineUseVirtualClock(70);
        Ticks = 0;
        MixedFrames = 0;
        FakeMusicTicks = -1;
        MachineSetMusicClock(FakeMusicClock);
    }
    void TearDown() override {
        MachineTeardown();
        MachineSetScriptedKeys({});
        MachineSetMusicClock(nullptr);
        SetFatalNote({});  // a sink that failed to open leaves one for the next fatal error
    }
};

TEST_F(VirtualMachine, TicksAtEachYieldAreTheWholeTicksElapsed) {
    struct Case {
        uint32_t rateMilliHz;
        uint32_t fps;
    } cases[] = {{100000, 70}, {100000, 60}, {100000, 1}, {1000, 70}, {100500, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rateMilliHz) + " mHz at " + std::to_string(c.fps));
        MachineUseVirtualClock(c.fps);
        Ticks = 0;
        MachineStartTimer(c.rateMilliHz, CountTick);
        for (uint64_t k = 1; k <= 1000; ++k) {
            MachineYield();
            const uint64_t expected = k * c.rateMilliHz / (uint64_t{c.fps} * 1000);
            ASSERT_EQ(Ticks, expected) << "after yield " << k;
            ASSERT_EQ(ShowClockMicros(), k * 1000000 / c.fps);
        }
        MachineStopTimer();
        MachineYield();
        EXPECT_EQ(Ticks, 1000 * uint64_t{c.rateMilliHz} / (uint64_t{c.fps} * 1000));
    }
}

TEST_F(VirtualMachine, WaitOf700TicksAt70FpsIs490Yields) {
    MachineStartTimer(100000, CountTick);
    uint64_t yields = 0;
    while (Ticks < 700) {
        MachineYield();
        ++yields;
    }
    EXPECT_EQ(yields, 490u);
}

TEST_F(VirtualMachine, TimerStartedLaterCountsFromItsStart) {
    for (int i = 0; i < 5; ++i) {
        MachineYield();
    }
    MachineStartTimer(100000, CountTick);
    for (int k = 1; k <= 7; ++k) {
        MachineYield();
    }
    EXPECT_EQ(Ticks, 10u);  // 7 frames of 1/70 s
}

TEST_F(VirtualMachine, WavSinkGetsExactlyTheFramesSamplesInOrder) {
    const std::string path = TempPath("sink.wav");
    // 60 fps: 735 samples a frame; 7 fps: 6300 exactly; 13 fps leaves fractions to carry.
    for (uint32_t fps : {60u, 7u, 13u}) {
        MachineUseVirtualClock(fps);
        MixedFrames = 0;
        ASSERT_TRUE(MachineOpenAudio(AudioSink::kWavFile, path.c_str(), CountingMix));
        const uint64_t yields = 50;
        for (uint64_t k = 0; k < yields; ++k) {
            MachineYield();
        }
        MachineCloseAudio();
        const uint64_t expected = yields * 44100 / fps;
        EXPECT_EQ(MixedFrames, expected);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size(), 44 + expected * 4);
        const uint32_t dataSize =
            bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<uint32_t>(bytes[43]) << 24;
        EXPECT_EQ(dataSize, expected * 4);
        // The last left sample carries the ramp's last value.
        const size_t last = 44 + (expected - 1) * 4;
        EXPECT_EQ(static_cast<int16_t>(bytes[last] | bytes[last + 1] << 8),
                  static_cast<int16_t>(expected - 1));
    }
    std::filesystem::remove(path);
}

TEST_F(VirtualMachine, SinksThatNeedNoDeviceOpenOnTheVirtualClock) {
    EXPECT_TRUE(MachineOpenAudio(AudioSink::kNone, nullptr, CountingMix));
    MachineYield();
    EXPECT_EQ(MixedFrames, 0u) << "no sound means the mix is never pulled";
    EXPECT_TRUE(MachineOpenAudio(AudioSink::kCapture, nullptr, CountingMix));
    MachineYield();
    EXPECT_EQ(MixedFrames, 630u);
    EXPECT_FALSE(MachineOpenAudio(AudioSink::kWavFile, "", CountingMix));
    EXPECT_FALSE(MachineOpenAudio(AudioSink::kWavFile, "/nonexistent-dir/x.wav", CountingMix));
    MachineCloseAudio();
    EXPECT_FALSE(MachineAudioDeviceAvailable());
}

// Key events reach the trace; the trace shows when they were delivered.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(VirtualMachine, ScriptedKeysArriveOnTheShowClockAfterTheMusicStarts) {
    const std::string trace = TempPath("keys.jsonl");
    ASSERT_TRUE(TraceOpen(trace.c_str()));
    // Given out of order: delivered in time order, equal times in command-line order.
    MachineSetScriptedKeys({{1000000, 0x4E, false, true},
                            {0, 0x01, false, true},
                            {1000000, 0x4E, false, false},
                            {0, 0x01, false, false}});
    for (int k = 0; k < 10; ++k) {
        MachineYield();  // the music has not started: nothing is due
    }
    FakeMusicTicks = 0;  // starts between yield 10 and 11, at 10/70 s
    for (int k = 0; k < 140; ++k) {
        MachineYield();
    }
    TraceClose();
    const std::vector<std::string> lines = ReadLines(trace);
    ASSERT_EQ(lines.size(), 4u);
    // Yield 11 ends at 157 ms: the keys at 0 s; yield 80 ends 1 s after 10/70 s.
    EXPECT_EQ(lines[0], R"({"tick": 0, "ms": 157, "event": "key", "scancode": 1, "down": true})");
    EXPECT_EQ(lines[1], R"({"tick": 0, "ms": 157, "event": "key", "scancode": 1, "down": false})");
    EXPECT_EQ(lines[2], R"({"tick": 0, "ms": 1142, "event": "key", "scancode": 78, "down": true})");
    EXPECT_EQ(lines[3],
              R"({"tick": 0, "ms": 1142, "event": "key", "scancode": 78, "down": false})");
    std::filesystem::remove(trace);
}

}  // namespace

namespace {

std::atomic<uint64_t> RealTicks{0};
void CountRealTick() {
    RealTicks.fetch_add(1);
}

TEST(RealTimer, NeverRunsAheadOfTheClockAndStopsWhenStopped) {
    MachineTeardown();
    MachineUseRealClock();
    RealTicks = 0;
    const auto start = std::chrono::steady_clock::now();
    MachineStartTimer(1000000, CountRealTick);  // 1 kHz
    const auto limit = start + std::chrono::seconds(10);
    while (RealTicks.load() < 50 && std::chrono::steady_clock::now() < limit) {
        // Ticks are due at start + k ms: never more than the milliseconds elapsed (+1 for
        // the timer's own start, taken just after ours).
        const uint64_t ticks = RealTicks.load();
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        ASSERT_LE(ticks, static_cast<uint64_t>(elapsed) / 1000 + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MachineStopTimer();
    const uint64_t stopped = RealTicks.load();
    EXPECT_GE(stopped, 50u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RealTicks.load(), stopped);
    MachineUseVirtualClock(70);
}

}  // namespace

namespace {

// In real time the music's start is where its ticks began, not the first yield after play: the
// first picture may take a while to load, and scripted keys must not wait for it.
TEST(RealTimer, ScriptedKeysCountFromThePlayNotFromTheNextYield) {
    MachineTeardown();
    const std::string trace = TempPath("realkeys.jsonl");
    ASSERT_TRUE(TraceOpen(trace.c_str()));
    MachineUseRealClock();
    MachineSetMusicClock(FakeMusicClock);
    MachineSetScriptedKeys({{40000, 0x01, false, true}, {300000, 0x01, false, false}});
    MachineStartTimer(100000, CountRealTick);  // 100 Hz
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    FakeMusicTicks = 5;    // playing for 50 ms already, and no yield since
    MachineServiceKeys();  // the host side, as a window's thread runs it
    MachineStopTimer();
    TraceClose();
    const std::vector<std::string> lines = ReadLines(trace);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("event": "key", "scancode": 1, "down": true)"), std::string::npos)
        << lines[0];
    MachineSetScriptedKeys({});
    MachineSetMusicClock(nullptr);
    MachineUseVirtualClock(70);
    std::filesystem::remove(trace);
}

}  // namespace

namespace {

uint64_t HostMicros = 0;
uint64_t FakeHostClock() {
    return HostMicros;
}

// A host that keeps the clock (a browser's audio clock): no timer thread; the ticks due by the
// host's time run at the yields, counted from the timer's start, and a clock that stands still
// runs none.
TEST(HostClock, TicksRunAtYieldsByTheHostsTime) {
    MachineTeardown();
    HostMicros = 1000000;
    MachineUseHostClock(FakeHostClock);
    EXPECT_FALSE(MachineClockIsVirtual());
    EXPECT_EQ(ShowClockMicros(), 1000000u);
    RealTicks = 0;
    MachineStartTimer(100000, CountRealTick);  // 100 Hz
    struct Step {
        uint64_t advanceMicros;
        uint64_t ticks;
    };
    const Step steps[] = {{0, 0}, {9999, 0}, {1, 1}, {25000, 3}, {0, 3}, {1000000, 103}};
    for (const Step& s : steps) {
        HostMicros += s.advanceMicros;
        MachineYield();
        EXPECT_EQ(RealTicks.load(), s.ticks) << "after " << HostMicros - 1000000 << " us";
    }
    // A clock that steps back runs nothing until it has passed the last tick again.
    HostMicros -= 50000;
    MachineYield();
    EXPECT_EQ(RealTicks.load(), 103u);
    HostMicros += 50000;
    MachineYield();
    EXPECT_EQ(RealTicks.load(), 103u);
    // Nothing runs between yields, however far the clock moves.
    HostMicros += 500000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RealTicks.load(), 103u);
    MachineStopTimer();
    MachineYield();
    EXPECT_EQ(RealTicks.load(), 103u);
    MachineUseVirtualClock(70);
    EXPECT_TRUE(MachineClockIsVirtual());
}

}  // namespace
