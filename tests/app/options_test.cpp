// The druml command line: the parser's table of cases, and the program's exits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The parser belongs to the druml program, not to a library: compile it in here.
#include "app/druml_options.cpp"
#include "driver/show_files.h"
#include "driver/timeline.h"

namespace {

// Calls the parser as main would, with the program name first. args is a copy, so its strings are
// writable and last through the call. The name goes in before the pointers are taken, because
// inserting moves the strings. argv has no closing null here; the count alone marks its end.
DrumlParse Parse(std::vector<std::string> args, DrumlOptions& options, std::string& error) {
    args.insert(args.begin(), "druml");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    return ParseDrumlOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(DrumlOptions, KeyTable) {
    // The text is seconds:key:direction. Seconds become whole microseconds, so 12.25 gives
    // 12250000 and 0.000001 gives 1, while a seventh decimal is refused. A leading point is
    // accepted, but not a trailing one, a minus sign or an exponent. Key names are case-sensitive;
    // the hexadecimal form takes either case.
    const struct {
        const char* text;
        bool ok;
        uint64_t micros;
        uint8_t code;
        bool down;
    } cases[] = {
        {"3:esc:down", true, 3000000, 0x01, true},
        {"0:kp-plus:up", true, 0, 0x4E, false},
        {"1.5:kp-minus:down", true, 1500000, 0x4A, true},
        {"0.000001:plus:down", true, 1, 0x0D, true},
        {"12.25:minus:up", true, 12250000, 0x0C, false},
        {".5:0x4E:down", true, 500000, 0x4E, true},
        {"2:0X1c:down", true, 2000000, 0x1C, true},
        {"3:foo:down", false, 0, 0, false},
        {"3:esc:pressed", false, 0, 0, false},
        {"3:esc", false, 0, 0, false},
        {"-1:esc:down", false, 0, 0, false},
        {"1e3:esc:down", false, 0, 0, false},
        {"1.:esc:down", false, 0, 0, false},
        {"1.0000001:esc:down", false, 0, 0, false},
        {":esc:down", false, 0, 0, false},
        {"3:0x80:down", false, 0, 0, false},  // a break code: use :up
        {"3:0x00:down", false, 0, 0, false},
        {"3:0x:down", false, 0, 0, false},
        {"3:0x4g:down", false, 0, 0, false},
        {"3:ESC:down", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        ScriptedKey key{};
        EXPECT_EQ(ParseKeyOption(c.text, key), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key.micros, c.micros) << c.text;
            EXPECT_EQ(key.scanCode, c.code) << c.text;
            EXPECT_EQ(key.down, c.down) << c.text;
            EXPECT_FALSE(key.extended) << c.text;
        }
    }
}

TEST(DrumlOptions, ValuesAndTheirErrors) {
    const struct {
        std::vector<std::string> args;
        DrumlParse result;
        const char* errorPart;
    } cases[] = {
        {{}, DrumlParse::kRun, ""},
        {{"--help"}, DrumlParse::kHelp, ""},
        {{"--bogus"}, DrumlParse::kError, "unknown option --bogus"},
        {{"extra"}, DrumlParse::kError, "unknown option extra"},
        {{"--fps", "0"}, DrumlParse::kError, "--fps"},
        {{"--fps", "241"}, DrumlParse::kError, "--fps takes a whole number from 1 to 240"},
        {{"--fps", "240"}, DrumlParse::kRun, ""},
        {{"--fps", "1"}, DrumlParse::kRun, ""},
        {{"--fps", "59.94"}, DrumlParse::kError, "--fps"},
        {{"--fps=-3"}, DrumlParse::kError, "--fps"},
        {{"--scale", "x"}, DrumlParse::kError, "--scale"},
        {{"--scale", "0"}, DrumlParse::kError, "--scale"},
        {{"--scale"}, DrumlParse::kError, "needs a value"},
        {{"--key", "3:foo:down"}, DrumlParse::kError, "--key"},
        {{"--sound", "alsa"}, DrumlParse::kError, "--sound"},
        {{"--sound", "wav:"}, DrumlParse::kError, "--sound"},
        {{"--window", "--headless"}, DrumlParse::kError, "choose one"},
        {{"--record", "x", "--fullscreen"}, DrumlParse::kError, "choose one"},
        {{"--unpaced=yes"}, DrumlParse::kError, "takes no value"},
        {{"--data", ""}, DrumlParse::kError, "--data"},
        {{"--help=x"}, DrumlParse::kError, "takes no value"},
        {{"--start", "-1"}, DrumlParse::kError, "--start takes a number of seconds"},
        {{"--start", "1e3"}, DrumlParse::kError, "--start"},
        {{"--end", ""}, DrumlParse::kError, "--end takes a number of seconds"},
        {{"--end", "0"}, DrumlParse::kError, "later than --start"},
        {{"--start", "20", "--end=20"}, DrumlParse::kError, "later than --start"},
        {{"--end", "5", "--start", "9.5"}, DrumlParse::kError, "later than --start"},
        {{"--start=0", "--end", "0.000001"}, DrumlParse::kRun, ""},
        {{"--start"}, DrumlParse::kError, "needs a value"},
    };
    for (const auto& c : cases) {
        DrumlOptions options;
        std::string error;
        std::string joined;
        for (const std::string& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(Parse(c.args, options, error), c.result) << joined;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << joined << "-> " << error;
    }
}

TEST(DrumlOptions, EveryOptionReachesTheConfiguration) {
    DrumlOptions o;
    std::string error;
    // Mixes the two spellings, --name value and --name=value, and gives --key twice because its
    // values collect in a list. A failed parse stops the test here, as the checks below would mean
    // nothing.
    ASSERT_EQ(Parse({"--data", "d", "--headless", "--scale=4", "--fps", "25", "--sound",
                     "wav:out.wav", "--card", "vga", "--key", "1:esc:down", "--key=2:esc:up",
                     "--trace", "t.jsonl", "--unpaced"},
                    o, error),
              DrumlParse::kRun)
        << error;
    EXPECT_EQ(o.dataDir, "d");
    EXPECT_TRUE(o.displayGiven);
    EXPECT_EQ(o.machine.mode, MachineMode::kHeadless);
    EXPECT_EQ(o.machine.scale, 4u);
    EXPECT_EQ(o.machine.fps, 25u);
    EXPECT_EQ(o.sound, "wav:out.wav");
    EXPECT_EQ(o.card, "vga");
    // Stops the test on a wrong count, since keys[1] is read next.
    ASSERT_EQ(o.machine.keys.size(), 2u);
    EXPECT_FALSE(o.machine.keys[1].down);
    EXPECT_EQ(o.machine.traceFile, "t.jsonl");
    EXPECT_TRUE(o.machine.unpaced);

    // Parses into the same o again. The rate of 25 from the first call must not survive: it reads
    // 70 afterwards.
    ASSERT_EQ(Parse({"--record", "show.mkv"}, o, error), DrumlParse::kRun);
    EXPECT_EQ(o.machine.mode, MachineMode::kRecord);
    EXPECT_EQ(o.machine.recordPath, "show.mkv");
    EXPECT_EQ(o.machine.fps, 70u);
    EXPECT_FALSE(o.startMicros);
    EXPECT_FALSE(o.endMicros);

    ASSERT_EQ(Parse({"--end", "75.25", "--start=12"}, o, error), DrumlParse::kRun) << error;
    EXPECT_EQ(o.startMicros, 12000000u);
    EXPECT_EQ(o.endMicros, 75250000u);
    // The end time set by the previous call must be gone when --end is not given.
    ASSERT_EQ(Parse({"--start", "3.5"}, o, error), DrumlParse::kRun) << error;
    EXPECT_EQ(o.startMicros, 3500000u);
    EXPECT_FALSE(o.endMicros);
}

// The program itself: status and standard error of a command line it cannot use.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the built program through the shell, so args and prefix are shell text and paths in them
// may need quotes. popen hands over one stream only: standard output comes through the pipe,
// standard error through a file that is read afterwards and removed. prefix stands before the SDL
// settings, so it can change directory, set variables or wrap the command.
ProgramRun RunDruml(const std::string& args, const std::string& prefix = "") {
    // One file per run: ctest runs the tests of this program in parallel processes.
    static int runs = 0;
    const std::string errFile = std::string(DRUML_BINARY_DIR) + "/options_test_stderr." +
                                std::to_string(getpid()) + "." + std::to_string(runs++) + ".txt";
    const std::string command = prefix + "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                                DRUML_EXE + " " + args + " 2>" + errFile;
    ProgramRun run{};
    std::FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    // Reads to the end before pclose waits for the process, which could otherwise block on a full
    // pipe and never finish.
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        run.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The file is absent if a command in prefix failed before the redirection took place; err then
    // stays empty.
    if (std::FILE* err = std::fopen(errFile.c_str(), "r")) {
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), err)) > 0;) {
            run.err.append(buffer.data(), n);
        }
        std::fclose(err);
    }
    std::remove(errFile.c_str());
    return run;
}

TEST(DrumlProgram, HelpListsEveryOption) {
    // Help that was asked for goes to standard output with status 0, unlike the usage line after
    // an error, which goes to standard error with status 2.
    const ProgramRun run = RunDruml("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--data", "--window", "--fullscreen", "--headless", "--scale", "--record", "--fps",
          "--sound", "--card", "--key", "--trace", "--unpaced", "--start", "--end", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(DrumlProgram, UnusableCommandLinesExit2WithAUsageLine) {
    const std::string pastTheEnd = "--headless --start " + std::to_string(kShowLengthSeconds);
    for (const char* args :
         {"--frobnicate", "--fps 0", "--scale x", "--key 3:foo:down", "--card nonsense --headless",
          "--data /nonexistent/druml",
          "--data /dev",  // holds none of the show's folders
          // Well-formed, but not to be had here.
          "--record /dev/null", "--headless --trace /nonexistent/druml/t", pastTheEnd.c_str()}) {
        const ProgramRun run = RunDruml(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err.rfind("druml: ", 0), 0u) << args << ": " << run.err;
        EXPECT_NE(run.err.find("\nusage: druml [--data DIR]"), std::string::npos) << args;
        EXPECT_TRUE(run.out.empty()) << args;
    }
}

}  // namespace

namespace {

// The note on the show's files a data directory holding only an empty scenes/ lacks.
std::string AllMissingNote(const std::string& dir) {
    std::string note = "druml: " + std::to_string(kShowFiles.size()) + " of the show's " +
                       std::to_string(kShowFiles.size()) + " files missing in " + dir + ":";
    for (std::string file : kShowFiles) {
        std::replace(file.begin(), file.end(), '\\', '/');
        note += " " + file;
    }
    return note + "\n";
}

// No display and no display option: the show is recorded instead, and standard error says
// where. Without ffmpeg that is a directory; a show that cannot start still ends as a fatal
// error does, after a line naming what is missing and where it was looked for.
TEST(DrumlProgram, WithoutADisplayTheShowIsRecordedAndSaysWhere) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::path(DRUML_BINARY_DIR) / ("options_test_nodisplay." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "scenes");
    // The prefix makes data a relative path, yet the note must give it in full. The useless PATH
    // hides ffmpeg, so the recording goes to a directory; cd still works because it is built into
    // the shell.
    const ProgramRun run =
        RunDruml("--data data", "cd '" + dir.string() + "' && PATH=/nonexistent ");
    EXPECT_EQ(run.status, 1);
    // Compared whole, so a usage line or any other extra text fails the test.
    EXPECT_EQ(run.err, "druml: no display to open a window on; recording the show to druml-show\n" +
                           AllMissingNote((dir / "data").string()) +
                           "Druml Error : Vould not load module\n\n");
    // The recording lands in the current directory, and its sound file is there even though the
    // show failed.
    EXPECT_TRUE(fs::is_regular_file(dir / "druml-show" / "audio.wav"));
    fs::remove_all(dir);
}

}  // namespace

namespace {

// A window on SDL's dummy driver: the show on its own thread, the host on the main one. A fatal
// error there is handed over and ends the process with its message; a show cut short step by
// step with scripted escapes ends with status 0 (through the pacing and the hand-over).
TEST(DrumlProgram, WindowRunsEndThroughTheHostThread) {
    namespace fs = std::filesystem;
    const fs::path empty =
        fs::path(DRUML_BINARY_DIR) / ("options_test_empty." + std::to_string(getpid()));
    fs::create_directories(empty / "scenes");
    // With --window given, the dummy driver does serve for a window, where the run without a
    // display option falls back to recording.
    const ProgramRun fatal = RunDruml("--window --sound none --data '" + empty.string() + "'");
    EXPECT_EQ(fatal.status, 1);
    EXPECT_EQ(fatal.err,
              AllMissingNote(empty.string()) + "Druml Error : Vould not load module\n\n");
    fs::remove_all(empty);

    const fs::path pack = fs::path(DRUML_BINARY_DIR) / "pack";
    // Skips only the second half; the fatal run above has been checked by now.
    if (!fs::is_directory(pack)) {
        GTEST_SKIP() << "no content pack";
    }
    // More presses than steps, so slow loading cannot leave one uncut.
    std::string keys;
    // Presses escape every 0.1 s from 0.1 to 6.0 s and releases it 0.05 s later. The times are put
    // together from whole numbers, so no rounding comes in: i = 23 gives 2.3 down and 2.35 up.
    for (int i = 1; i <= 60; ++i) {
        keys += " --key " + std::to_string(i / 10) + "." + std::to_string(i % 10) +
                ":esc:down --key " + std::to_string(i / 10) + "." + std::to_string(i % 10) +
                "5:esc:up";
    }
    // timeout turns a hang into a non-zero status after 120 seconds. env is needed because the SDL
    // settings now follow a command name, where the shell no longer reads them as assignments.
    const ProgramRun run =
        RunDruml("--window --sound none --data '" + pack.string() + "'" + keys, "timeout 120 env ");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

}  // namespace
