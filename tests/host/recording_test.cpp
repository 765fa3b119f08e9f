// Recordings as a user makes them with the program: a range of the show, files that cannot be
// finished, interruptions, and the default name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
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

    // Starts druml in dir_ with its output in `name`.out and `name`.err; the caller waits.
    pid_t Start(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> all = {DRUML_EXE, "--data", kPack.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const std::string out = (dir_ / (name + ".out")).string();
        const std::string err = (dir_ / (name + ".err")).string();
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls in the child.
            if (chdir(dir_.c_str()) != 0) {
                _exit(127);
            }
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
            execv(DRUML_EXE, argv.data());
            _exit(127);
        }
        return child;
    }

    // Waits until `path` holds more than `bytes` bytes (or 20 s have gone).
    void WaitForSize(const fs::path& path, uintmax_t bytes) {
        std::error_code ec;
        for (int i = 0; i < 2000 && !(fs::file_size(path, ec) > bytes && !ec); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Until one of the process's threads waits in the kernel for the other end of a FIFO (after
    // which it makes nothing more), for up to 20 s.
    void WaitUntilBlockedOnFifo(pid_t pid) {
        const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
        for (int i = 0; i < 2000; ++i) {
            std::error_code ec;
            for (const fs::directory_entry& task : fs::directory_iterator(tasks, ec)) {
                if (ReadAll(task.path() / "wchan") == "wait_for_partner") {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

size_t HashLines(const fs::path& path) {
    const std::string text = ReadAll(path);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        lines += at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
    }
    return lines;
}

// At 60, 100 and 24 fps each frame is the frame of the show at its own 70 Hz that is on screen
// at the frame's moment, and the sound is the 70 fps recording's, sample for sample: around
// the first cut (a held picture, then the first scene; the end at a moment between frames of
// every rate, against a longer recording at 70) and to the end of the show.
TEST_F(Recording, AtAnyRateEachFrameIsTheShowsFrameOnScreenThenAndTheSoundIsTheSame) {
    const bool ffmpeg = !FindProgramOnPath("ffmpeg").empty();
    struct Span {
        const char* args;
        const char* longer;               // the same span at 70 fps, or one that goes on further
        uint64_t startMillis, endMillis;  // 0: the show's end
    };
    const Span spans[] = {
        {"--start 13.5 --end 15.51", "--start 13.5 --end 15.6", 13500, 15510},
        {"--start 136", "--start 136", 136000, 0},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.args);
        fs::remove_all(dir_ / "r70");
        ASSERT_EQ(Druml("--record r70 " + std::string(span.longer)).status, 0);
        const uint64_t first70 = 70 * span.startMillis / 1000;
        const uint64_t end70 = first70 + HashLines(dir_ / "r70" / "hashes.txt");
        const std::string wav70 = ReadAll(dir_ / "r70" / "audio.wav");
        ASSERT_EQ(wav70.size(), 44 + (end70 - first70) * 630 * 4);
        for (uint64_t fps : {60, 100, 24}) {
            SCOPED_TRACE(std::to_string(fps) + " fps");
            const std::string name = "r" + std::to_string(fps);
            fs::remove_all(dir_ / name);
            const RunResult run =
                Druml("--record " + name + " --fps " + std::to_string(fps) + " " + span.args);
            ASSERT_EQ(run.status, 0) << run.err;
            // Frames from the start's moment to the last one before the end or the show's end.
            const uint64_t first = fps * span.startMillis / 1000;
            const uint64_t end =
                span.endMillis > 0 ? (fps * span.endMillis + 999) / 1000 : (end70 * fps + 69) / 70;
            ASSERT_EQ(HashLines(dir_ / name / "hashes.txt"), end - first);
            ASSERT_FALSE(fs::exists(dir_ / name / FrameName(static_cast<int>(end - first))));
            for (uint64_t k = first; k < end; ++k) {
                const uint64_t show = k * 70 / fps;
                ASSERT_EQ(ReadAll(dir_ / name / FrameName(static_cast<int>(k - first))),
                          ReadAll(dir_ / "r70" / FrameName(static_cast<int>(show - first70))))
                    << "frame " << k << " against show frame " << show;
            }
            // The sound of those frames' moments: up to the end's frame, or the show's end.
            const uint64_t samples = std::min(end * 44100 / fps, end70 * 630) - first * 44100 / fps;
            const std::string wav = ReadAll(dir_ / name / "audio.wav");
            ASSERT_EQ(wav.size(), 44 + samples * 4);
            EXPECT_TRUE(wav.compare(44, std::string::npos, wav70, 44, samples * 4) == 0);
            const std::string verify = std::string("'") + DRUML_TOOL_EXE + "' verify '" +
                                       (dir_ / name).string() + "' >/dev/null";
            EXPECT_EQ(std::system(verify.c_str()), 0);
        }
        if (ffmpeg && span.endMillis > 0) {
            // The video holds the same frames and sound as the directory at that rate.
            ASSERT_EQ(Druml("--record r60.mkv --fps 60 " + std::string(span.args)).status, 0);
            const std::string verify = std::string("'") + DRUML_TOOL_EXE + "' verify '" +
                                       (dir_ / "r60.mkv").string() + "' '" +
                                       (dir_ / "r60" / "hashes.txt").string() + "' >/dev/null";
            EXPECT_EQ(std::system(verify.c_str()), 0);
        }
    }
}

// An interrupted recording is finished with what it holds, and its hashes say exactly that: no
// sound of a show frame whose picture never became a frame.
TEST_F(Recording, AnInterruptedRecordingVerifiesAtEveryRate) {
    for (const char* fps : {"70", "24", "100"}) {
        SCOPED_TRACE(fps);
        const std::string name = std::string("rec") + fps;
        const pid_t child = Start(name, {"--record", name, "--fps", fps, "--sound", "none"});
        WaitForSize(dir_ / name / "audio.wav", 2000000);
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        const std::string verify = std::string("'") + DRUML_TOOL_EXE + "' verify '" +
                                   (dir_ / name).string() + "' >'" + (dir_ / "v.txt").string() +
                                   "'";
        EXPECT_EQ(std::system(verify.c_str()), 0) << ReadAll(dir_ / "v.txt");
    }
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
        const std::vector<std::string> names = Names(dir_ / "range");
        ASSERT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.ends_with(".png"); }),
                  count);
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
    // Both held pictures waited their 700 ticks, the first on the virtual clock to the tick, the
    // second partly in real time, where the timer may run once more before the wait sees it.
    const std::string waitEnd = "\"event\": \"wait-end\", \"ticks\": ";
    const size_t first = trace.find(waitEnd + "700}");
    ASSERT_NE(first, std::string::npos) << trace;
    const size_t second = trace.find(waitEnd, first + 1);
    ASSERT_NE(second, std::string::npos) << trace;
    const long ticks = std::atol(trace.c_str() + second + waitEnd.size());
    EXPECT_GE(ticks, 700) << trace;
    EXPECT_LT(ticks, 710) << trace;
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

// Output files named on the command line that cannot be written are a command line that
// cannot be used, whichever option names them: status 2 before anything runs or is made.
TEST_F(Recording, OutputFilesThatCannotBeWrittenAreRefusedBeforeAnythingIsMade) {
    std::ofstream(dir_ / "foreign") << "mine";  // turns a recording into it down
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"--record rec --trace missing/t.jsonl", "cannot write the trace file missing/t.jsonl"},
        {"--record rec --sound wav:missing/a.wav", "cannot write the sound file missing/a.wav"},
        {"--headless --end 1 --sound wav:missing/a.wav", "cannot write the sound file"},
        {"--record rec --sound wav:rec", "cannot write the sound file rec: Is a directory"},
        {"--record show.avi --trace t.jsonl", "does not write .avi files"},
        {"--record . --trace t.jsonl", "holds err.txt"},
    };
    fs::create_directory(dir_ / "rec");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = Druml(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: druml"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_empty(dir_ / "rec"));
        EXPECT_FALSE(fs::exists(dir_ / "t.jsonl"));
        EXPECT_FALSE(fs::exists(dir_ / "show.avi"));
    }
}

// While a recording writes into a folder it holds it: a second one started meanwhile is
// refused and writes nothing there, and the folder is free again once the first has ended,
// however it ended.
TEST_F(Recording, ASecondRecordingIntoTheSameFolderIsRefusedWhileTheFirstRuns) {
    // The first waits for a reader of its sound file, holding the folder meanwhile.
    ASSERT_EQ(mkfifo((dir_ / "sound").c_str(), 0600), 0);
    const pid_t first = Start("first", {"--record", "rec", "--sound", "wav:sound"});
    ASSERT_GT(first, 0);
    WaitForSize(dir_ / "rec" / "druml-capture.txt", 0);
    // The folder is complete once the first waits at its sound file.
    WaitUntilBlockedOnFifo(first);
    const std::vector<std::string> held = Names(dir_ / "rec");
    const RunResult second = Druml("--record rec --fps 10 --end 1");
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("cannot record into rec: another recording is being made into it"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(Names(dir_ / "rec"), held);
    kill(first, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFSIGNALED(status)) << ReadAll(dir_ / "first.err");
    const RunResult third = Druml("--record rec --fps 10 --end 1");
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_TRUE(fs::exists(dir_ / "rec" / FrameName(9)));
    EXPECT_FALSE(fs::exists(dir_ / "rec" / FrameName(10)));
}

// A capture killed part-way (no chance to finish anything) leaves a WAV whose header states
// the samples in it, and a folder that the next recording knows as Druml's.
TEST_F(Recording, AKilledCaptureLeavesAPlayableWavAndAFolderDrumlKnows) {
    const pid_t child = Start("killed", {"--record", "rec", "--end", "60"});
    ASSERT_GT(child, 0);
    WaitForSize(dir_ / "rec" / "audio.wav", 44 + 3 * 128 * 1024);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string wav = ReadAll(dir_ / "rec" / "audio.wav");
    ASSERT_GT(wav.size(), 44u);
    const uint32_t data = static_cast<uint8_t>(wav[40]) | static_cast<uint8_t>(wav[41]) << 8 |
                          static_cast<uint8_t>(wav[42]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(wav[43])) << 24;
    // The header may lag the file by the write in flight at the kill, never lead it.
    EXPECT_GT(data, 0u);
    EXPECT_LE(data, wav.size() - 44);
    EXPECT_GE(data + 128 * 1024, wav.size() - 44);
    EXPECT_EQ(data % 4, 0u);
    const RunResult again = Druml("--record rec --fps 10 --end 1");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(dir_ / "rec" / FrameName(10)));
}

// On a terminal the show's last line stays where it is: the progress goes below it, the
// output ends with a line feed, and the last line says where the recording went. A file gets
// the show's bytes as they are.
TEST_F(Recording, OnATerminalTheProgressKeepsTheShowsLinesAndTheEndSaysWhereItWent) {
    std::vector<std::string> args = {DRUML_EXE, "--data", kPack.string(), "--record", "rec",
                                     "--end",   "90",     "--sound",      "none"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Line feeds as they are written, so the bytes read are the program's.
        termios mode;
        tcgetattr(0, &mode);
        mode.c_oflag &= ~OPOST;
        tcsetattr(0, TCSANOW, &mode);
        if (chdir(dir_.c_str()) != 0) {
            _exit(127);
        }
        execv(DRUML_EXE, argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // EIO once the program has gone
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;

    const std::string progress = "\rdruml: recording ";
    ASSERT_NE(seen.find(progress), std::string::npos) << seen;
    for (size_t at = seen.find(progress); at != std::string::npos;
         at = seen.find(progress, at + 1)) {
        // What the progress line rewrites since the last line feed (or clear) is only itself.
        size_t line = seen.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        const size_t clear = seen.rfind("\x1b[2J", at);
        if (clear != std::string::npos && clear + 4 > line) {
            line = clear + 4;
        }
        ASSERT_TRUE(line == at || seen.compare(line, progress.size(), progress) == 0)
            << "over: " << seen.substr(line, at - line);
    }
    EXPECT_NE(seen.find("we rule and stuff!\n"), std::string::npos) << seen;
    const std::string last = "druml: recorded 6300 frames (90.0 s at 70 fps) to rec\n";
    ASSERT_GE(seen.size(), last.size());
    EXPECT_EQ(seen.substr(seen.size() - last.size()), last) << seen;

    const RunResult piped = Druml("--record rec --end 1 --sound none");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::string farewell = "we rule and stuff!";
    ASSERT_GE(piped.out.size(), farewell.size());
    EXPECT_EQ(piped.out.substr(piped.out.size() - farewell.size()), farewell);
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
        const std::string errPath = (dir_ / "err.txt").string();
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(err, 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setpgid(0, 0);  // as a shell runs a foreground job
            dup2(err, STDERR_FILENO);
            execv(DRUML_EXE, argv.data());
            _exit(127);
        }
        close(err);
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
            EXPECT_FALSE(fs::exists(video + ".part"));
        } else if (fs::exists(video + ".part")) {
            // Stopped at once: what ffmpeg wrote is kept, and the message says where.
            EXPECT_NE(ReadAll(dir_ / "err.txt").find("kept in " + video + ".part (incomplete"),
                      std::string::npos);
        }
    }
}

// A stand-in for ffmpeg on PATH, so that the encoder can fail, stall or take its time.
void WriteFakeFfmpeg(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir);
    std::ofstream(dir / "ffmpeg") << "#!/bin/sh\n" << body;
    fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
}

// Runs druml in the background in dir_ with the fake ffmpeg first on PATH; `then` runs in the
// shell meanwhile ($pid is druml's). A hang ends after a minute as status 137.
RunResult DrumlBeside(const fs::path& dir, const std::string& args, const std::string& then) {
    const std::string command =
        "cd '" + dir.string() + "' || exit 1; PATH='" + (dir / "bin").string() +
        "':\"$PATH\" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + DRUML_EXE + "' --data '" +
        kPack.string() + "' " + args + " >out.txt 2>err.txt </dev/null & pid=$!; " +
        "(sleep 60; kill -KILL $pid) >/dev/null 2>&1 & guard=$!; " + then +
        "; wait $pid; status=$?; kill $guard; exit $status";
    RunResult run;
    const int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadAll(dir / "out.txt");
    run.err = ReadAll(dir / "err.txt");
    return run;
}

// An encoder that fails on a full disk says so and then waits for ever for inputs it no longer
// reads; one stopped by a signal takes nothing. Neither may hang the recording.
TEST_F(Recording, AFailingOrStalledEncoderEndsTheRecordingWithTheReason) {
    struct Case {
        const char* name;
        const char* ffmpeg;
        const char* then;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"full disk",
         "echo 'av_interleaved_write_frame(): No space left on device' >&2\nexec sleep 100\n",
         "true", 1,
         "stopped: the ffmpeg program stopped: av_interleaved_write_frame(): No space left on "
         "device"},
        {"stalled, then SIGTERM", "exec sleep 100\n", "sleep 1; kill -TERM $pid", 128 + SIGTERM,
         "stopped: the ffmpeg program did nothing for a second after the interrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFakeFfmpeg(dir_ / "bin", c.ffmpeg);
        const RunResult run = DrumlBeside(dir_, "--record show.mp4 --end 20", c.then);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find("recording show.mp4 " + std::string(c.says)), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "show.mp4"));
        fs::remove(dir_ / "show.mp4.part");
    }
}

// While the video is finished, one interrupt is only noted (the video is finished and named);
// a second stops at once, keeping what the encoder wrote and saying that it is incomplete.
TEST_F(Recording, AnInterruptWhileTheVideoIsFinishedKeepsIt) {
    // Reads both inputs to their end, then writes half its file and the rest slowly, as on a
    // slow disk.
    WriteFakeFfmpeg(
        dir_ / "bin",
        "for a; do out=${a#file:}; done\n"
        "cat <&3 >/dev/null & cat >/dev/null; wait\n"
        "printf half > \"$out\"; touch finishing\n"
        "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do printf . >> slow; sleep 0.1; done\n"
        "printf ' whole' >> \"$out\"\n");
    const std::string waitFinishing =
        "for i in $(seq 1000); do [ -e finishing ] && break; sleep 0.01; done; ";
    struct Case {
        int signals;
        int status;
        const char* file;  // what is left, and what it holds
        const char* holds;
        const char* says;
    };
    const Case cases[] = {
        {1, 0, "show.mp4", "half whole", "interrupt again to stop at once"},
        {2, 128 + SIGINT, "show.mp4.part", "half",
         "the recording is kept in show.mp4.part (incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals);
        fs::remove(dir_ / "finishing");
        fs::remove(dir_ / "slow");
        std::string then = waitFinishing;
        for (int i = 0; i < c.signals; ++i) {
            then += "kill -INT $pid; sleep 0.2; ";
        }
        const RunResult run = DrumlBeside(dir_, "--record show.mp4 --end 14", then + "true");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(ReadAll(dir_ / c.file), c.holds);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        fs::remove(dir_ / "show.mp4");
        fs::remove(dir_ / "show.mp4.part");
        fs::remove(dir_ / "show.mp4.hashes.txt");
    }
}

}  // namespace
