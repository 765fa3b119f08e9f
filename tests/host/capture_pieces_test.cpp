// A recording made in pieces at once (--jobs N) as a user makes it: the same files as one made
// in one piece, a piece that fails ending the whole as the show's failure ends it, and an
// interrupt ending every piece.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kPack = DRUML_BINARY_DIR "/pack";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file of a folder by name, with its bytes; a subfolder is listed with a mark.
std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] =
            entry.is_directory() ? "(a folder)" : ReadAll(entry.path());
    }
    return files;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class RecordingInPieces : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(kPack)) {
            GTEST_SKIP() << "needs the content pack";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("druml-pieces-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult Druml(const std::string& args, const fs::path& data = kPack) {
        const std::string command = "cd '" + dir_.string() +
                                    "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                    DRUML_EXE + "' --data '" + data.string() + "' " + args +
                                    " >out.txt 2>err.txt </dev/null";
        RunResult run;
        const int rc = std::system(("(" + command + ")").c_str());
        run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        run.out = ReadAll(dir_ / "out.txt");
        run.err = ReadAll(dir_ / "err.txt");
        return run;
    }

    fs::path dir_;
};

// Ranges across a held picture, its cut to the first scene and into the scene, at the show's
// rate and at one the frame times do not divide, and at the show's end.
TEST_F(RecordingInPieces, AnyNumberOfPiecesGivesTheFilesOfOnePiece) {
    struct Case {
        const char* range;
        std::vector<int> jobs;
    };
    const Case cases[] = {
        {"--start 13 --end 15.5", {2, 3, 7}},
        {"--fps 13 --start 12.9 --end 16", {1, 2, 3, 7}},
        {"--fps 10 --end 1", {7}},
        // The show's last frames: two (fewer than the pieces asked for), and none.
        {"--start 136.97", {7}},
        {"--start 136.99", {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        fs::remove_all(dir_ / "one");
        const RunResult one = Druml(std::string("--record one --jobs 1 ") + c.range);
        ASSERT_EQ(one.status, 0) << one.err;
        const auto expected = Tree(dir_ / "one");
        ASSERT_GE(expected.size(), 3u);  // audio.wav, hashes.txt and the marker at least
        for (int jobs : c.jobs) {
            SCOPED_TRACE(jobs);
            const std::string name = "in" + std::to_string(jobs);
            fs::remove_all(dir_ / name);
            const RunResult run =
                Druml("--record " + name + " --jobs " + std::to_string(jobs) + " " + c.range);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, one.out);
            EXPECT_EQ(run.err, one.err);
            const auto got = Tree(dir_ / name);
            EXPECT_EQ(got.size(), expected.size());
            for (const auto& [file, bytes] : expected) {
                EXPECT_TRUE(got.count(file) && got.at(file) == bytes) << file;
            }
        }
    }
}

// Without the first interlude's picture the show stops there with its own message (62 s in):
// the pieces before it finish, the one that meets it stops, the ones after it are ended, and
// the folder holds exactly what a recording in one piece leaves.
TEST_F(RecordingInPieces, APieceThatFailsEndsTheWholeAsTheShowsFailureDoes) {
    const fs::path data = dir_ / "data";
    fs::copy(kPack, data, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(data / "textures" / "grobb3.gif"));
    const RunResult one = Druml("--record one --jobs 1 --fps 10 --end 70", data);
    ASSERT_EQ(one.status, 1) << one.err;
    ASSERT_NE(one.err.find("Druml Error"), std::string::npos) << one.err;
    const auto expected = Tree(dir_ / "one");
    ASSERT_EQ(expected.count("000619.png"), 1u);
    ASSERT_EQ(expected.count("000620.png"), 0u);
    for (int jobs : {2, 5}) {
        SCOPED_TRACE(jobs);
        const std::string name = "in" + std::to_string(jobs);
        const RunResult run = Druml(
            "--record " + name + " --jobs " + std::to_string(jobs) + " --fps 10 --end 70", data);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, one.err);
        EXPECT_EQ(run.out, one.out);
        EXPECT_EQ(Tree(dir_ / name), expected);
    }
}

std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    const fs::path tasks = fs::path("/proc") / std::to_string(parent) / "task";
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, ec)) {
        std::istringstream list(ReadAll(task.path() / "children"));
        for (pid_t pid; list >> pid;) {
            children.push_back(pid);
        }
    }
    return children;
}

bool Gone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        // A zombie is gone too: only its parent (the test's child) could reap it.
        const std::string stat = ReadAll(fs::path("/proc") / std::to_string(pid) / "stat");
        const size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat[close + 2] == 'Z')) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A signal to the recording alone ends every piece and finishes the folder with the frames
// recorded without a gap and their sound (in one piece too: the sound of the frame being
// handed over when the signal came must not be in audio.wav without it); a recording killed
// outright takes its pieces with it, and the next recording into the folder replaces what it
// left.
TEST_F(RecordingInPieces, AnInterruptEndsEveryPiece) {
    struct Case {
        int signal;
        int jobs;
    };
    for (const Case c : {Case{SIGTERM, 4}, Case{SIGKILL, 4}, Case{SIGTERM, 1}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(c.jobs));
        fs::remove_all(dir_ / "rec");
        const std::string exe = DRUML_EXE;
        const std::string data = kPack.string();
        const std::string rec = (dir_ / "rec").string();
        const std::string jobs = std::to_string(c.jobs);
        const pid_t parent = fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), "--record", rec.c_str(),
                  "--jobs", jobs.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::vector<pid_t> pieces;
        for (int i = 0; i < 2000; ++i) {
            pieces = Children(parent);
            // Once frames are being recorded: in the first piece's folder, or the target.
            const fs::path first = c.jobs > 1
                                       ? dir_ / "rec" / "druml-pieces.part" / "0" / "000050.png"
                                       : dir_ / "rec" / "000050.png";
            if (pieces.size() == (c.jobs > 1 ? 4u : 0u) && fs::exists(first)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(pieces.size(), c.jobs > 1 ? 4u : 0u);
        kill(parent, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        for (pid_t piece : pieces) {
            EXPECT_TRUE(Gone(piece)) << piece;
        }
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            const RunResult again = Druml("--record rec --jobs 2 --end 0.5");
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(Tree(dir_ / "rec").size(), 35u + 3);
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_FALSE(fs::exists(dir_ / "rec" / "druml-pieces.part"));
        // Frames 0 to N - 1 and nothing after them, as the marker and the hashes say.
        const std::string marker = ReadAll(dir_ / "rec" / "druml-capture.txt");
        size_t frames = 0;
        while (fs::exists(dir_ / "rec" /
                          (std::string(6 - std::to_string(frames).size(), '0') +
                           std::to_string(frames) + ".png"))) {
            ++frames;
        }
        EXPECT_NE(marker.find("frames " + std::to_string(frames) + "\n"), std::string::npos)
            << marker;
        EXPECT_EQ(Tree(dir_ / "rec").size(), frames + 3);
        EXPECT_EQ(std::system(("'" DRUML_TOOL_EXE "' verify '" + rec + "' >/dev/null").c_str()), 0);
    }
}

}  // namespace
