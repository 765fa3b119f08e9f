// The whole program, run as a user runs it: its console text, its exit status, the frames of a
// capture and the running order as the trace records it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/running_order.h"
#include "driver/timeline.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPack = DRUML_BINARY_DIR "/pack";

const std::string kLogToModule =
    "VEK  --- -- - ********* Demo-System.\n"
    "\n]  Allocating Aligned Memory."
    "\n]  Initializing Vesa 2 System."
    "\n]  Kicking MIDAS  -  Hmm, It Looks Alive."
    "\n]  Telling MIDAS about our module.";
const std::string kWholeLog = kLogToModule +
                              "\n]  Installing Keyboard Handler."
                              "\n   \u25A0 Use the '+' and '-' keys to adjust the volume along "
                              "the program."
                              "\n]  Loading Data"
                              "\n\n     Loading Data"
                              "\nBahhhhhhh, we rule and stuff!";

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("druml-show-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult Druml(const std::string& args) {
        const std::string command = "cd '" + dir_.string() +
                                    "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                    DRUML_EXE + "' " + args + " >out.txt 2>err.txt </dev/null";
        RunResult run;
        const int rc = std::system(command.c_str());
        run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        run.out = ReadAll(dir_ / "out.txt");
        run.err = ReadAll(dir_ / "err.txt");
        return run;
    }

    fs::path dir_;
};

// One trace line's members, read without a JSON library: numbers and plain strings only.
struct TraceLine {
    std::string text;
    bool Has(const std::string& name) const {
        return text.find("\"" + name + "\":") != std::string::npos;
    }
    std::string Raw(const std::string& name) const {
        size_t at = text.find("\"" + name + "\":");
        if (at == std::string::npos) {
            return {};
        }
        at += name.size() + 3;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        if (at < text.size() && text[at] == '"') {
            size_t end = text.find('"', at + 1);
            while (end != std::string::npos && text[end - 1] == '\\' && text[end - 2] != '\\') {
                end = text.find('"', end + 1);
            }
            return text.substr(at + 1, end - at - 1);
        }
        size_t end = text.find_first_of(",}", at);
        return text.substr(at, end - at);
    }
    long long Number(const std::string& name) const { return std::stoll(Raw(name)); }
    std::string Event() const { return Raw("event"); }
};

std::vector<TraceLine> ReadTrace(const fs::path& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back({line});
    }
    return lines;
}

// How long each timed step of the running order lasted, in ticks since the music started. A
// picture's time runs from the event before it (where its step set the counter to 0) to its
// wait's end; log and open are timed together from the music's start.
struct Timing {
    std::map<std::string, long long> ticks;
    std::vector<long long> pictureWaitEnds;  // tick of every picture's wait-end, in order
    std::vector<std::string> pictures;       // every picture event's file, in order
    std::vector<long long> volumes;
    int musicStarts = 0;
    int shutdowns = 0;
};

Timing ReadTiming(const std::vector<TraceLine>& trace) {
    Timing timing;
    long long music = 0, mark = 0, pictureBegin = 0, sceneBegin = 0;
    std::string picture;
    for (const TraceLine& line : trace) {
        const std::string event = line.Event();
        if (event == "music-start") {
            ++timing.musicStarts;
            music = mark = line.Number("tick");
        } else if (event == "picture") {
            timing.pictures.push_back(line.Raw("file"));
            if (line.Raw("to") == "screen" && line.Has("tick")) {
                picture = line.Raw("file");
                pictureBegin = mark;
            }
        } else if (event == "wait-end") {
            const long long tick = line.Number("tick");
            timing.pictureWaitEnds.push_back(tick);
            if (picture == "textures\\\\open.gif") {
                timing.ticks["log+open"] = tick - music;
            } else if (picture != "textures\\\\log.gif") {
                timing.ticks[picture] = tick - pictureBegin;
            }
            mark = tick;
        } else if (event == "scene-start") {
            sceneBegin = mark = line.Number("tick");
        } else if (event == "scene-end") {
            mark = line.Number("tick");
            timing.ticks[line.Raw("file")] = mark - sceneBegin;
        } else if (event == "volume") {
            timing.volumes.push_back(line.Number("value"));
        } else if (event == "shutdown") {
            ++timing.shutdowns;
        }
    }
    return timing;
}

size_t CountFrames(const fs::path& dir) {
    size_t frames = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        frames += entry.path().extension() == ".png";
    }
    return frames;
}

TEST_F(ShowTest, MissingModuleIsFatal) {
    const fs::path data = dir_ / "data";
    fs::create_directories(data / "music");
    fs::copy(kPack / "scenes", data / "scenes");
    fs::copy(kPack / "textures", data / "textures");
    RunResult run = Druml("--record rec --fps 10 --trace trace.json --data data");
    EXPECT_EQ(run.status, 1);
    // Named before the show starts, then the show's own message.
    EXPECT_EQ(run.err, "druml: 1 of the show's 14 files missing in " + data.string() +
                           ": music/try6.s3m\nDruml Error : Vould not load module\n\n");
    EXPECT_EQ(run.out, kLogToModule);
    const std::vector<TraceLine> trace = ReadTrace(dir_ / "trace.json");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().Event(), "fatal");
    EXPECT_EQ(trace.back().Raw("message"), "Vould not load module");
}

TEST_F(ShowTest, SoundKitFailuresAtStartUp) {
    // In real time with SDL's dummy audio driver there is no sound device.
    struct Case {
        const char* sound;
        const char* message;
        const char* before;  // the machine's own explanation, before the demo's message
    };
    // (A sound file in a missing directory is refused before the show: tests/host.)
    const Case cases[] = {
        {"sdl", "Configuration failed.",
         "druml: --sound sdl: no sound device to play on (SDL's audio driver is 'dummy', which "
         "plays to no speaker); --sound none plays the show silently, --sound wav:FILE writes "
         "the music to a file\n"},
    };
    const std::string kicking = "\n]  Kicking MIDAS  -  ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        RunResult run = Druml("--headless --sound " + std::string(c.sound) + " --data '" +
                              kPack.string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.before + ("Druml Error : " + std::string(c.message) + "\n\n"));
        EXPECT_EQ(run.out, kLogToModule.substr(0, kLogToModule.find(kicking) + kicking.size()));
    }
}

// Started without a terminal (a launcher, an IDE, a script) on a machine without a sound
// device: the show plays silently, and one line says so and how to choose. Scripted escapes
// cut each step short, so the real-time show ends in seconds.
TEST_F(ShowTest, NoSoundDeviceAndNoTerminalPlaysSilently) {
    std::string keys;
    for (int i = 1; i <= 60; ++i) {
        const std::string at = std::to_string(i / 10) + "." + std::to_string(i % 10);
        keys += " --key " + at + ":esc:down --key " + at + "5:esc:up";
    }
    RunResult run = Druml("--headless --trace trace.json --data '" + kPack.string() + "'" + keys);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "druml: no sound device found and no terminal to ask on: playing silently "
              "(--sound wav:FILE writes the music to a file)\n");
    EXPECT_EQ(run.out, kWholeLog);
    const std::vector<TraceLine> trace = ReadTrace(dir_ / "trace.json");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().Event(), "shutdown");
}

// A trace path's name as the trace writes it (JSON escapes the backslash).
std::string TraceName(const char* dosPath) {
    std::string name;
    for (const char* c = dosPath; *c; ++c) {
        name += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
    }
    return name;
}

// The running order's events as the table states them, with the tick since the music started
// at which each happens: a picture shown then held, the backdrop loaded, a scene from its start
// to its end.
std::vector<std::string> ExpectedOrder() {
    std::vector<std::string> events;
    uint32_t tick = 0;
    for (const RunningOrderStep& step : kRunningOrder) {
        const std::string file = TraceName(step.file);
        const uint32_t ticks = step.seconds * 100;
        switch (step.kind) {
            case ORDER_PICTURE:
                events.push_back("picture " + file + " screen @" + std::to_string(tick));
                tick += ticks;
                events.push_back("wait-end @" + std::to_string(tick));
                break;
            case ORDER_BACKDROP:
                events.push_back("picture " + file + " backdrop @" + std::to_string(tick));
                break;
            case ORDER_SCENE:
                events.push_back("scene-start " + file + " " + std::to_string(ticks) + " @" +
                                 std::to_string(tick));
                tick += ticks;
                events.push_back("scene-end " + file + " @" + std::to_string(tick));
                break;
        }
    }
    return events;
}

std::vector<std::string> TracedOrder(const std::vector<TraceLine>& trace) {
    std::vector<std::string> events;
    for (const TraceLine& line : trace) {
        const std::string event = line.Event();
        if (!line.Has("tick")) {
            continue;  // before the music: the loading picture
        }
        const std::string at = " @" + line.Raw("tick");
        if (event == "picture") {
            events.push_back("picture " + line.Raw("file") + " " + line.Raw("to") + at);
        } else if (event == "wait-end") {
            events.push_back("wait-end" + at);
        } else if (event == "scene-start") {
            events.push_back("scene-start " + line.Raw("file") + " " + line.Raw("budget") + at);
        } else if (event == "scene-end") {
            events.push_back("scene-end " + line.Raw("file") + at);
        }
    }
    return events;
}

TEST_F(ShowTest, WholeShowKeepsItsRunningOrder) {
    constexpr int kFps = 5;  // few frames to write: the show takes all its time all the same
    RunResult run = Druml("--record rec --fps " + std::to_string(kFps) +
                          " --trace trace.json --data '" + kPack.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kWholeLog);
    EXPECT_EQ(run.err, "");

    const std::vector<TraceLine> trace = ReadTrace(dir_ / "trace.json");
    EXPECT_EQ(TracedOrder(trace), ExpectedOrder());
    // Each part of the show (a chapter of its timeline) begins on the show clock where the
    // table puts it: its first step's event at that millisecond.
    size_t part = 0;
    for (const TraceLine& line : trace) {
        const std::string event = line.Event();
        if (part < kShowParts.size() && line.Has("tick") &&
            (event == "picture" || event == "scene-start")) {
            const RunningOrderStep* first = nullptr;
            for (const RunningOrderStep& step : kRunningOrder) {
                if (step.part && std::string(step.part) == kShowParts[part].name) {
                    first = &step;
                }
            }
            ASSERT_NE(first, nullptr);
            if (line.Raw("file") == TraceName(first->file)) {
                EXPECT_EQ(line.Number("ms"), kShowParts[part].startSeconds * 1000LL)
                    << kShowParts[part].name;
                ++part;
            }
        }
    }
    EXPECT_EQ(part, kShowParts.size());
    const Timing timing = ReadTiming(trace);
    EXPECT_EQ(timing.musicStarts, 1);
    EXPECT_EQ(timing.shutdowns, 1);
    ASSERT_FALSE(timing.pictures.empty());
    EXPECT_EQ(timing.pictures[0], TraceName(kPictureBadgrobb));
    EXPECT_EQ(timing.volumes, std::vector<long long>{32});

    // The show's length at the capture's rate, and no more than a few frames for the untimed
    // steps.
    const size_t frames = CountFrames(dir_ / "rec");
    EXPECT_GE(frames, kShowLengthSeconds * kFps);
    EXPECT_LE(frames, kShowLengthSeconds * kFps + 10);
}

// The transport keys, scripted: pause and resume, a part on, 5 s back, the start, every part
// on to the last, and past its end. In real time they act on the show (traced as pause, resume
// and seek); in a recording they are plain keys of the PC, and the show runs its whole length.
TEST_F(ShowTest, TransportKeysActInRealTimeAndNotInARecording) {
    std::string keys;
    auto press = [&](double at, const char* name) {
        keys += " --key " + std::to_string(at) + ":" + name + ":down --key " +
                std::to_string(at + 0.05) + ":" + name + ":up";
    };
    press(1.0, "space");
    press(1.5, "space");
    press(2.0, "pgdn");
    press(2.3, "left");
    press(2.6, "home");
    for (int i = 0; i < 10; ++i) {
        press(3.0 + i * 0.1, "pgdn");
    }
    press(4.2, "right");
    press(4.5, "right");
    const std::string data = " --data '" + kPack.string() + "'";
    RunResult run = Druml("--headless --sound none --trace live.json" + data + keys);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kWholeLog);
    std::vector<std::string> transport;
    for (const TraceLine& line : ReadTrace(dir_ / "live.json")) {
        const std::string event = line.Event();
        if (event == "seek") {
            transport.push_back("seek to " + line.Raw("to"));
        } else if (event == "pause" || event == "resume") {
            transport.push_back(event);
        }
    }
    const uint32_t second = kShowParts[1].startSeconds;
    ASSERT_GE(transport.size(), 5u);
    EXPECT_EQ(transport[0], "pause");
    EXPECT_EQ(transport[1], "resume");
    EXPECT_EQ(transport[2], "seek to " + std::to_string(second * 1000));
    // 5 s back from a little after that part's start (ms).
    EXPECT_EQ(transport[3].rfind("seek to " + std::to_string(second - 5), 0), 0u) << transport[3];
    EXPECT_EQ(transport[4], "seek to 0");
    // Part by part to the last, then 5 s on and to the show's last frame. A press that comes
    // while the seek before it is still waiting goes on from that one, so a slow machine may
    // fold two of the presses 0.1 s apart into one seek: the parts come in order, none twice.
    size_t next = 5;
    size_t reached = 0;
    for (; next < transport.size(); ++next) {
        size_t part = 1;
        while (part < kShowParts.size() &&
               transport[next] !=
                   "seek to " + std::to_string(kShowParts[part].startSeconds * 1000)) {
            ++part;
        }
        if (part == kShowParts.size()) {
            break;
        }
        EXPECT_GT(part, reached) << transport[next];
        reached = part;
    }
    EXPECT_EQ(reached, kShowParts.size() - 1);
    ASSERT_LT(next, transport.size());
    const std::string fiveOn = "seek to " + std::to_string(kShowParts.back().startSeconds + 5);
    EXPECT_EQ(transport[next].rfind(fiveOn, 0), 0u) << transport[next];
    EXPECT_EQ(transport.back(), "seek to " + std::to_string(kShowLengthSeconds * 1000 - 15));

    run = Druml("--record rec --fps 5 --trace rec.json" + data + keys);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string recorded = ReadAll(dir_ / "rec.json");
    EXPECT_EQ(recorded.find("\"event\": \"pause\""), std::string::npos);
    EXPECT_EQ(recorded.find("\"event\": \"seek\""), std::string::npos);
    EXPECT_NE(recorded.find("\"scancode\": 57"), std::string::npos);  // Space reached the PC
    EXPECT_EQ(CountFrames(dir_ / "rec"), kShowLengthSeconds * 5);
}

TEST_F(ShowTest, LiveKeysDuringTheShow) {
    // Escape at 3 s cuts log and open together; escape at 113 s falls in grobb2 (which now runs
    // from 111 s to 116 s) and must not shorten killer; keypad plus is held from 20 s to 25 s.
    RunResult run = Druml(
        "--record rec --fps 5 --trace trace.json --key 3:esc:down --key 3.05:esc:up "
        "--key 20:kp-plus:down --key 25:kp-plus:up --key 113:esc:down --key 113.05:esc:up "
        "--data '" +
        kPack.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kWholeLog);

    const Timing timing = ReadTiming(ReadTrace(dir_ / "trace.json"));
    ASSERT_GE(timing.pictureWaitEnds.size(), 2u);
    EXPECT_NEAR(timing.pictureWaitEnds[0], 300, 10);
    EXPECT_EQ(timing.pictureWaitEnds[1], timing.pictureWaitEnds[0]);
    EXPECT_EQ(timing.pictures.at(2), "textures\\\\open.gif");  // still drawn
    EXPECT_NEAR(timing.ticks.at("textures\\\\grobb2.gif"), 200, 10);
    EXPECT_EQ(timing.ticks.at("textures\\\\killer.gif"), 1000);
    EXPECT_EQ(timing.ticks.at("scenes\\\\cred.3ds"), 2000);

    std::vector<long long> volumes;
    for (long long v = 32; v <= 63; ++v) {
        volumes.push_back(v);
    }
    EXPECT_EQ(timing.volumes, volumes);
}

}  // namespace
