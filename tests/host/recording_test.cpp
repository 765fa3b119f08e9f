// Recordings as a user makes them with the program: a range of the show, files that cannot be
// finished, interruptions, and the default name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/running_order.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPack = DRUML_BINARY_DIR "/pack";
constexpr uint32_t kShowSeconds = RunningOrderSeconds();

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(kPack)) {
            GTEST_SKIP() << "needs the content pack";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("druml-rec-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs druml in dir_; `shell` goes first (ulimit, trap).
    RunResult Druml(const std::string& args, const std::string& shell = "") {
        const std::string command = "cd '" + dir_.string() + "' && " + shell +
                                    " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + DRUML_EXE +
                                    "' --data '" + kPack.string() + "' " + args +
                                    " >out.txt 2>err.txt </dev/null";
        RunResult run;
        const int rc = std::system(("(" + command + ")").c_str());
        run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        run.out = ReadAll(dir_ / "out.txt");
        run.err = ReadAll(dir_ / "err.txt");
        return run;
    }

    std::vector<std::string> Names(const fs::path& dir) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

std::string FrameName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", index);
    return name;
}

// From 13.5 s to 15.5 s at 10 fps: the end of a held picture and the start of the first scene.
TEST_F(Recording, ARangeHoldsExactlyTheFramesAndSoundOfTheWholeShow) {
    const RunResult whole = Druml("--record whole --fps 10 --end 15.5 --trace whole.trace");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const RunResult range =
        Druml("--record range --fps 10 --start 13.5 --end 15.5 --trace range.trace");
    ASSERT_EQ(range.status, 0) << range.err;
    // Both end through the show's own shutdown.
    EXPECT_EQ(range.out, whole.out);
    EXPECT_NE(range.out.find("we rule and stuff!"), std::string::npos);
    const std::string trace = ReadAll(dir_ / "range.trace");
    EXPECT_EQ(trace, ReadAll(dir_ / "whole.trace"));
    EXPECT_NE(trace.find("\"ms\": 15500, \"event\": \"shutdown\""), std::string::npos) << trace;

    EXPECT_FALSE(fs::exists(dir_ / "whole" / FrameName(155)));
    EXPECT_FALSE(fs::exists(dir_ / "range" / FrameName(20)));
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(ReadAll(dir_ / "range" / FrameName(k)),
                  ReadAll(dir_ / "whole" / FrameName(135 + k)))
            << k;
    }
    const std::string wholeWav = ReadAll(dir_ / "whole" / "audio.wav");
    const std::string rangeWav = ReadAll(dir_ / "range" / "audio.wav");
    const size_t skipped = size_t{135} * 44100 / 10 * 4;
    ASSERT_EQ(wholeWav.size(), 44 + size_t{155} * 44100 / 10 * 4);
    ASSERT_EQ(rangeWav.size(), wholeWav.size() - skipped);
    EXPECT_TRUE(rangeWav.compare(44, std::string::npos, wholeWav, 44 + skipped) == 0);
}

// The whole show recorded once; ranges reached by pre-roll (frames before the start stepped,
// not drawn; the music moved on, not mixed) must hold its exact frames and samples.
class RangeOfTheWholeShow : public Recording {
  protected:
    static void SetUpTestSuite() {
        whole_ = fs::temp_directory_path() / ("druml-whole-" + std::to_string(getpid()));
        fs::remove_all(whole_);
        fs::create_directories(whole_);
        const std::string command = "cd '" + whole_.string() +
                                    "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                    DRUML_EXE + "' --data '" + kPack.string() +
                                    "' --record show >/dev/null 2>&1 </dev/null";
        wholeStatus_ = std::system(command.c_str());
        wholeWav_ = ReadAll(whole_ / "show" / "audio.wav");
    }
    static void TearDownTestSuite() { fs::remove_all(whole_); }

    static fs::path whole_;
    static int wholeStatus_;
    static std::string wholeWav_;
};
fs::path RangeOfTheWholeShow::whole_;
int RangeOfTheWholeShow::wholeStatus_ = -1;
std::string RangeOfTheWholeShow::wholeWav_;

TEST_F(RangeOfTheWholeShow, EveryMomentHoldsTheWholeShowsFramesAndSound) {
    ASSERT_EQ(wholeStatus_, 0);
    ASSERT_GT(wholeWav_.size(), 44u);
    // Inside each picture and scene, at the cuts between them, the frame after a cut, and the
    // last frame of the show (the part before it all pre-roll).
    const double moments[] = {0,     3.5, 7,   13.99, 14,  14.0143, 24.5, 34,
                              47.3,  62,  66,  69,    84,  99,      102,  106,
                              110.2, 114, 118, 122,   124, 127,     131,  136.98};
    for (const double start : moments) {
        SCOPED_TRACE(start);
        const double end = std::min(start + 1, double{kShowSeconds});
        const RunResult run = Druml("--record range --start " + std::to_string(start) + " --end " +
                                    std::to_string(end));
        ASSERT_EQ(run.status, 0) << run.err;
        // The first frame that starts at or after the start, as the range's own frame 0.
        const int first = static_cast<int>(std::ceil(start * 70 - 1e-6));
        const int count = static_cast<int>(std::ceil(end * 70 - 1e-6)) - first;
        ASSERT_EQ(Names(dir_ / "range").size(), static_cast<size_t>(count) + 1);  // + audio.wav
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(ReadAll(dir_ / "range" / FrameName(k)),
                      ReadAll(whole_ / "show" / FrameName(first + k)))
                << "frame " << first + k;
        }
        const std::string wav = ReadAll(dir_ / "range" / "audio.wav");
        const size_t from = 44 + size_t(first) * 44100 / 70 * 4;
        ASSERT_EQ(wav.size(), 44 + size_t(first + count) * 44100 / 70 * 4 - (from - 44));
        EXPECT_TRUE(wav.compare(44, std::string::npos, wholeWav_, from, wav.size() - 44) == 0);
        fs::remove_all(dir_ / "range");
    }
}

// In real time the part before the start runs on the virtual clock: the running order is
// where it would be, and the end comes through the normal shutdown.
TEST_F(Recording, HeadlessPlayStartsAndEndsWithinTheShow) {
    const RunResult run = Druml("--headless --sound none --start 13.8 --end 14.2 --trace t.trace");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("we rule and stuff!"), std::string::npos);
    const std::string trace = ReadAll(dir_ / "t.trace");
    // Both held pictures waited their 700 ticks, the second partly in real time.
    const size_t first = trace.find("\"event\": \"wait-end\", \"ticks\": 700}");
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_NE(trace.find("\"event\": \"wait-end\", \"ticks\": 700}", first + 1), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("\"scene-start\", \"file\": \"scenes\\\\cred.3ds\""), std::string::npos)
        << trace;
    const size_t shutdown = trace.find("\"event\": \"shutdown\"");
    ASSERT_NE(shutdown, std::string::npos) << trace;
    const size_t ms = trace.rfind("\"ms\": ", shutdown);
    const long when = std::atol(trace.c_str() + ms + 6);
    EXPECT_GE(when, 14200);
    EXPECT_LT(when, 16000);
}

TEST_F(Recording, FilesThatCannotBeFinishedEndWithStatus1AndSayWhatIsKept) {
    // Without root: a file-size limit (EFBIG past 128 KB) and /dev/full (ENOSPC).
    struct Case {
        const char* args;
        const char* shell;
        std::vector<std::string> said;
    };
    std::vector<Case> cases = {
        {"--record rec --fps 10 --end 3",
         "ulimit -f 256; trap '' XFSZ;",
         {"cannot write the soundtrack rec/audio.wav: File too large",
          "what was recorded is kept in rec: frames 000000.png to 000029.png"}},
        {"--record rec --fps 10 --end 1 --sound wav:/dev/full",
         "",
         {"cannot write the sound file /dev/full: No space left on device"}},
        {"--record rec --fps 10 --end 1 --trace /dev/full",
         "",
         {"cannot write the trace file /dev/full: No space left on device; its first 0 lines"}},
    };
    if (!FindProgramOnPath("ffmpeg").empty()) {
        cases.push_back({"--record rec.mkv --end 3",
                         "ulimit -f 256; trap '' XFSZ;",
                         {"rec.mkv", "what was recorded is kept in rec.mkv.part"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(dir_ / "rec");
        const RunResult run = Druml(c.args, c.shell);
        EXPECT_EQ(run.status, 1);
        for (const std::string& text : c.said) {
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        }
        if (&c == &cases.front()) {
            // What was written whole is still there: the frames, and a WAV whose header
            // states what it holds.
            const std::string wav = ReadAll(dir_ / "rec" / "audio.wav");
            ASSERT_GE(wav.size(), 44u);
            const uint32_t data = static_cast<uint8_t>(wav[40]) |
                                  static_cast<uint8_t>(wav[41]) << 8 |
                                  static_cast<uint8_t>(wav[42]) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24;
            EXPECT_EQ(data, wav.size() - 44);
            EXPECT_TRUE(fs::exists(dir_ / "rec" / "000029.png"));
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "rec.mkv"));
}

TEST_F(Recording, TheDefaultNameNeverReplacesAFile) {
    std::ofstream(dir_ / "druml-show.mkv") << "mine";
    fs::create_directory(dir_ / "druml-show");
    std::ofstream(dir_ / "druml-show" / "notes.txt") << "mine too";
    // No display option and no display: the show is recorded under the first free name.
    const RunResult run = Druml("--end 0.5 --sound none");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadAll(dir_ / "druml-show.mkv"), "mine");
    EXPECT_EQ(Names(dir_ / "druml-show"), std::vector<std::string>{"notes.txt"});
    const std::string chosen =
        FindProgramOnPath("ffmpeg").empty() ? "druml-show-2" : "druml-show-2.mkv";
    EXPECT_TRUE(fs::exists(dir_ / chosen));
    EXPECT_NE(run.err.find("recording the show to " + chosen), std::string::npos) << run.err;
}

TEST_F(Recording, AVideoNeverReplacesAFileBesideItsName) {
    if (FindProgramOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not on PATH";
    }
    // The video is written as NAME.part and renamed at the end; a user's file under that
    // name stays as it is, and nothing is recorded over it.
    std::ofstream(dir_ / "rec.mkv.part") << "mine";
    const RunResult run = Druml("--record rec.mkv --end 0.5");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("rec.mkv.part: File exists"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(dir_ / "rec.mkv.part"), "mine");
    EXPECT_FALSE(fs::exists(dir_ / "rec.mkv"));
}

// Every signal that ends a run finishes the recording and ends with 128 + its number; a second
// one while finishing ends at once and leaves no temporary file behind.
TEST_F(Recording, InterruptionsFinishTheFileAndEndWith128PlusTheSignal) {
    if (FindProgramOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "needs ffmpeg";
    }
    struct Case {
        std::vector<int> signals;
        const char* mode;
        bool whole;  // the recording is finished
    };
    const Case cases[] = {
        {{SIGINT}, "--record show.mkv", true},
        {{SIGHUP}, "--record show.mkv", true},
        {{SIGQUIT}, "--record show.mkv", true},
        {{SIGTERM}, "--record show.mkv", true},
        {{SIGINT, SIGINT}, "--record show.mkv", false},
        {{SIGTERM}, "--headless --sound none", false},
        {{SIGINT}, "--window --sound none", false},
    };
    const std::string video = (dir_ / "show.mkv").string();
    const std::string trace = (dir_ / "trace.jsonl").string();
    const std::string pack = kPack.string();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " signal " + std::to_string(c.signals[0]) + " x" +
                     std::to_string(c.signals.size()));
        fs::remove(video);
        fs::remove(trace);
        // Built before the fork: the child only makes async-signal-safe calls.
        std::vector<std::string> args = {DRUML_EXE, "--data", pack, "--trace", trace};
        std::istringstream words(c.mode);
        for (std::string word; words >> word;) {
            args.push_back(word == "show.mkv" ? video : word);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setpgid(0, 0);  // as a shell runs a foreground job
            execv(DRUML_EXE, argv.data());
            _exit(127);
        }
        setpgid(child, child);
        // Interrupt once the show runs: the trace is flushed line by line.
        for (int i = 0; i < 2000; ++i) {
            if (ReadAll(trace).find("music-start") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int signal : c.signals) {
            kill(-child, signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signals[0]);
        if (c.whole) {
            std::error_code ec;
            EXPECT_GT(fs::file_size(video, ec), 0u);
        }
        EXPECT_FALSE(fs::exists(video + ".part"));
    }
}

}  // namespace
