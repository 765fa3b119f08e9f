// druml-tool verify against a real capture: the same capture passes, and each kind of damage
// is found at the frame where it is.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host.h"
#include "host/png_file.h"
#include "tests/support/png_read.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPack = DRUML_BINARY_DIR "/pack";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// command reads the file.
void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ShRun {
    int status = -1;
    std::string out;
};

// Runs the command inside dir and returns its exit code with stdout and stderr together. Each call
// overwrites run.txt, so the text is read back at once. The status is -1 when the shell itself did
// not exit normally.
ShRun Sh(const std::string& command, const fs::path& dir) {
    const std::string full = "cd '" + dir.string() + "' && " + command + " >run.txt 2>&1";
    const int rc = std::system(full.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(dir / "run.txt")};
}

std::string Frame(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", index);
    return name;
}

// One capture for all the cases: two seconds around the first scene at 10 fps.
class Verify : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ =
            new fs::path(fs::temp_directory_path() / ("druml-verify-" + std::to_string(getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        // Two seconds at 10 fps give 20 frames, numbered 0 to 19. The result is not checked here;
        // SetUp looks for the hash file instead.
        Sh(std::string("SDL_AUDIODRIVER=dummy '") + DRUML_EXE + "' --data '" + kPack.string() +
               "' --record good --fps 10 --start 13.5 --end 15.5",
           *dir_);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        if (!fs::exists(*dir_ / "good" / "hashes.txt")) {
            GTEST_SKIP() << "no capture (is the content pack built?)";
        }
    }
    // Runs in the captures' directory, so arguments and expected messages can use short relative
    // names such as good/hashes.txt.
    static ShRun Tool(const std::string& args) {
        return Sh(std::string("'") + DRUML_TOOL_EXE + "' verify " + args, *dir_);
    }
    // A copy of the good capture to damage.
    static fs::path Copy(const std::string& name) {
        const fs::path to = *dir_ / name;
        // fs::copy with default options fails on a file that already exists, so an earlier copy of
        // that name has to go first.
        fs::remove_all(to);
        fs::copy(*dir_ / "good", to);
        return to;
    }
    // Static because gtest makes a new fixture object for each test, while the capture is shared
    // by the whole suite.
    static fs::path* dir_;
};
fs::path* Verify::dir_ = nullptr;

TEST_F(Verify, TheSameCapturePassesAndDamageIsNamedByItsFrame) {
    // Each kind of damage gets its own copy, and all are made before the table below runs. A copy
    // keeps the hashes.txt of the good capture, so damage to its frames or sound does not show in
    // that file.
    fs::path bad = Copy("pixel");
    {
        // One pixel of frame 7 one palette index further.
        ReadPng png = ReadPngFile((bad / Frame(7)).string());
        ASSERT_TRUE(png.ok);
        // Row 100, column 160 of a 320-pixel-wide frame.
        png.pixels[100 * 320 + 160] ^= 1;
        uint8_t dac[768];
        for (int i = 0; i < 768; ++i) {
            // Brings the 8-bit palette down to the 6-bit range of a VGA DAC: 255 becomes 63.
            dac[i] = static_cast<uint8_t>(png.palette[i] >> 2);
        }
        ASSERT_TRUE(
            WriteIndexedPng((bad / Frame(7)).string(), 320, 200, 320, png.pixels.data(), dac));
    }
    bad = Copy("sound");
    std::string wav = Slurp(bad / "audio.wav");
    // Skips 44 bytes of header, then 12 slices of 4410 sample frames at 4 bytes each: 44 + 211680,
    // plus 1 for the second byte of the first sample.
    wav[44 + 4 * 4410 * 12 + 1] ^= 1;  // a sample in frame 12's slice (4410 sample frames each)
    Put(bad / "audio.wav", wav);
    bad = Copy("junk");
    Put(bad / Frame(3), "not a picture");
    bad = Copy("short");
    // Frame 19 is the last, so the copy is one short at its end; the long copy gains a frame 20
    // instead.
    fs::remove(bad / Frame(19));
    bad = Copy("long");
    fs::copy_file(bad / Frame(19), bad / Frame(20));

    // The status is 0 for a match, 1 for a difference and 2 when the check could not be made. The
    // text in says need only occur somewhere in the output.
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // Times in the messages count from the start of the capture, not of the show: frame 7 at 10
    // fps is 0.700 s, though recording began at 13.5 s.
    const Case cases[] = {
        {"good", 0, "good: all 20 frames and their sound are the same as in good/hashes.txt"},
        {"good/hashes.txt good/hashes.txt", 0, "all 20 frames"},
        {"pixel good/hashes.txt", 1, "frame 000007 (0.700 s) differs: its pixels\n"},
        {"pixel/hashes.txt good/hashes.txt", 0, "all 20 frames"},  // its hashes are the copy's
        {"sound good/hashes.txt", 1, "frame 000012 (1.200 s) differs: its sound\n"},
        {"junk good/hashes.txt", 1,
         "frame 000003 (0.300 s) differs: its pixels (000003.png cannot"},
        {"short good/hashes.txt", 1, "short holds 19 frames, good/hashes.txt 20: frame 000019"},
        {"long good/hashes.txt", 1,
         "long holds 21 frames, good/hashes.txt 20: frame 000020 (2.000 s) is extra"},
        {"", 2, "CAPTURE is missing\nusage: druml-tool verify CAPTURE [HASHES]"},
        {"missing", 2, "cannot read missing: No such file or directory"},
        {"good good/audio.wav", 2, "not a capture's hash file"},
        {"good/hashes.txt", 2, "name the hashes to check it against"},
        {"good good/hashes.txt extra", 2, "unexpected argument 'extra'"},
        {"--help", 0, "Exit status: 0 when every frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// A video holds the same pixels and sound as the directory: its hashes agree line for line,
// and the video checks against the directory's.
TEST_F(Verify, AnMkvOfTheSameRangeMatchesTheDirectory) {
    if (FindProgramOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "no ffmpeg on PATH";
    }
    const ShRun record =
        Sh(std::string("SDL_AUDIODRIVER=dummy '") + DRUML_EXE + "' --data '" + kPack.string() +
               "' --record show.mkv --fps 10 --start 13.5 --end 15.5",
           *dir_);
    // Stops here on failure, as the checks below need the finished video.
    ASSERT_EQ(record.status, 0) << record.out;
    // SetUp has made sure that the directory's hash file exists, so a missing one beside the video
    // does not pass as two empty strings.
    EXPECT_EQ(Slurp(*dir_ / "show.mkv.hashes.txt"), Slurp(*dir_ / "good" / "hashes.txt"));
    const ShRun run = Tool("show.mkv good/hashes.txt");
    EXPECT_EQ(run.status, 0) << run.out;
    Put(*dir_ / "junk.mkv", "not a video");
    // A file that is no video has to give 2, not the 1 of a capture that differs.
    EXPECT_EQ(Tool("junk.mkv good/hashes.txt").status, 2);
}

// The bench's comparison of two captures by decoded pixels and samples: "same" only for two
// equal captures, never for what it cannot read.
TEST_F(Verify, CaptureCompareSaysSameOnlyForEqualCaptures) {
    if (FindProgramOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "no ffmpeg on PATH";
    }
    const fs::path copy = Copy("copy");
    const fs::path pixel = Copy("one-pixel");
    {
        ReadPng read = ReadPngFile((pixel / Frame(5)).string());
        ASSERT_TRUE(read.ok);
        // Changes just the top left pixel of one frame, the smallest difference the comparison has
        // to notice.
        read.pixels[0] ^= 1;
        uint8_t dac[768];
        for (int i = 0; i < 768; ++i) {
            dac[i] = static_cast<uint8_t>(read.palette[i] >> 2);
        }
        ASSERT_TRUE(
            WriteIndexedPng((pixel / Frame(5)).string(), 320, 200, 320, read.pixels.data(), dac));
    }
    // Two files with identical bytes that are no captures: equal content alone must not count as
    // the same.
    Put(*dir_ / "junk1", "junk");
    Put(*dir_ / "junk2", "junk");
    struct Case {
        const char* args;
        int status;
    };
    const Case cases[] = {
        {"good copy", 0},   {"good one-pixel", 1}, {"missing1 missing2", 2},
        {"junk1 junk2", 2}, {"good", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ShRun run =
            Sh(std::string(DRUML_SOURCE_DIR) + "/bench/capture_compare.sh " + c.args, *dir_);
        EXPECT_EQ(run.status, c.status) << run.out;
        // The wording has to agree with the status: "same" without "differ" exactly when 0 is
        // expected. Output holding both words counts as not the same.
        EXPECT_EQ(run.out.find("same") != std::string::npos &&
                      run.out.find("differ") == std::string::npos,
                  c.status == 0)
            << run.out;
    }
}

}  // namespace
