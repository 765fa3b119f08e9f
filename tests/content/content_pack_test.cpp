// The generator as a program: same bytes every run, the full list of files, clear failures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The status is the program's own exit code, or -1 when it did not exit normally, so a crash can't
// pass for one of the expected codes.
struct RunResult {
    int status;
    std::string err;
};

// Runs the generator through the shell. The arguments are pasted in unquoted, which is how "a b"
// becomes two arguments; a directory with a space in its path would split the same way. Stderr
// goes through a file named only by process id, so calls within one process must not overlap.
RunResult RunContent(const std::string& args) {
    fs::path errFile =
        fs::temp_directory_path() / ("druml-content-err-" + std::to_string(getpid()));
    std::string cmd =
        std::string(DRUML_CONTENT_EXE) + " " + args + " 2>" + errFile.string() + " >/dev/null";
    int raw = std::system(cmd.c_str());
    std::ifstream in(errFile);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(errFile);
    // std::system returns a wait status, not an exit code, so it has to be unpacked before
    // comparing.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

// Keys are paths relative to the root, so packs written to different directories can be compared
// name by name.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[fs::relative(e.path(), root).string()] =
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

class ContentProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("druml-content-test-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ContentProgram, TwoRunsWriteTheSameCompletePack) {
    ASSERT_EQ(RunContent((dir_ / "a").string()).status, 0);
    ASSERT_EQ(RunContent((dir_ / "b").string()).status, 0);
    auto a = ReadTree(dir_ / "a");
    auto b = ReadTree(dir_ / "b");
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        // Must stop the test here: b[name] below would otherwise insert an empty entry for a
        // missing file.
        ASSERT_TRUE(b.count(name)) << name;
        // Comparing inside EXPECT_TRUE keeps the files' raw bytes out of the failure message.
        EXPECT_TRUE(bytes == b[name]) << name << " differs between runs";
        EXPECT_EQ(name.find(".part"), std::string::npos) << "temporary file left: " << name;
    }
    for (const char* name :
         {"music/try6.s3m", "scenes/cred.3ds", "scenes/bah.3ds", "scenes/bah2.3ds",
          "scenes/dog.3ds", "scenes/bird.3ds", "textures/badgrobb.gif", "textures/log.gif",
          "textures/open.gif", "textures/credits.gif", "textures/grobb3.gif", "textures/grobb1.gif",
          "textures/grobb2.gif", "textures/killer.gif", "textures/flare.gif"}) {
        EXPECT_TRUE(a.count(name)) << name << " missing";
    }
}

TEST_F(ContentProgram, BadArgumentsAndUnwritableDirectories) {
    RunResult none = RunContent("");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: druml-content OUTDIR"), std::string::npos);
    EXPECT_EQ(RunContent("a b").status, 2);
    EXPECT_EQ(RunContent("--bogus").status, 2);

    // A regular file where the pack's directory should go.
    fs::path blocker = dir_ / "blocker";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // generator starts.
    std::ofstream(blocker) << "x";
    RunResult bad = RunContent((blocker / "pack").string());
    // Failing to write gives status 1, distinct from the 2 for bad arguments.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("druml-content: "), std::string::npos) << bad.err;
}

}  // namespace
