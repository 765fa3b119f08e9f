// A file written whole: the old bytes or the new ones under its name, never a part, never
// through a link, and never over a file that is in the part file's way.
#include "platform/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Writes files through WriteFileWhole and WriteFileWholeAt and reads back what the disk then
// holds. The tests cover a plain replacement, something already standing at the name plus ".part",
// and writes that fail. Each test works in a directory named after the process id, cleared before
// and after, so that leftovers do not decide a result.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WholeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("druml_whole_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    bool Write(const fs::path& path, const std::string& bytes) {
        return WriteFileWhole(path.string(), bytes.data(), bytes.size());
    }
    fs::path dir_;
};

TEST_F(WholeFile, ReplacesTheFileAndALinkWithoutWritingThroughIt) {
    const fs::path file = dir_ / "out.png";
    ASSERT_TRUE(Write(file, "first"));
    ASSERT_TRUE(Write(file, "second"));
    EXPECT_EQ(Slurp(file), "second");
    // A link at the name is replaced; the file it pointed to keeps its bytes.
    std::ofstream(dir_ / "elsewhere") << "precious";
    fs::create_symlink(dir_ / "elsewhere", dir_ / "linked.png");
    ASSERT_TRUE(Write(dir_ / "linked.png", "new"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "linked.png"));
    EXPECT_EQ(Slurp(dir_ / "linked.png"), "new");
    EXPECT_EQ(Slurp(dir_ / "elsewhere"), "precious");
    // The same inside a directory given by descriptor.
    const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteFileWholeAt(fd, "at.png", "xyz", 3));
    close(fd);
    EXPECT_EQ(Slurp(dir_ / "at.png"), "xyz");
    EXPECT_FALSE(fs::exists(dir_ / "out.png.part"));
    EXPECT_FALSE(fs::exists(dir_ / "at.png.part"));
}

TEST_F(WholeFile, AFileOrLinkInThePartsWayIsLeftAlone) {
    std::ofstream(dir_ / "elsewhere") << "precious";
    const struct {
        const char* name;
        void (*plant)(const fs::path& part, const fs::path& elsewhere);
    } cases[] = {
        {"a file", [](const fs::path& p, const fs::path&) { std::ofstream(p) << "mine"; }},
        {"a link", [](const fs::path& p, const fs::path& e) { fs::create_symlink(e, p); }},
        {"a dangling link",
         [](const fs::path& p, const fs::path& e) { fs::create_symlink(e.string() + "-not", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / "out.gif";
        fs::remove(file);
        // This takes away a planted link, not its target, so "elsewhere" survives from case to
        // case.
        fs::remove(dir_ / "out.gif.part");
        std::ofstream(file) << "old";
        c.plant(dir_ / "out.gif.part", dir_ / "elsewhere");
        // Cleared so that a stale EEXIST cannot pass for the one expected.
        errno = 0;
        EXPECT_FALSE(Write(file, "new"));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(Slurp(file), "old");
        EXPECT_EQ(Slurp(dir_ / "elsewhere"), "precious");
        // Creating the part file through the dangling link would have made this file.
        EXPECT_FALSE(fs::exists(dir_ / "elsewhere-not"));
    }
}

TEST_F(WholeFile, AFailedWriteLeavesTheOldFileAndNoPart) {
    const fs::path file = dir_ / "out.png";
    ASSERT_TRUE(Write(file, "old"));
    // Runs in the child process that EXPECT_EXIT starts, so neither the ignored signal nor the
    // lowered limit reaches the other tests.
    auto failsPastALimit = [&] {
        // By default SIGXFSZ kills the process; with it ignored, a write past the limit fails with
        // EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 5000 bytes against a limit of 1000: the first 1000 still fit, so the failure can come
        // with a part file already begun.
        const bool ok = Write(file, std::string(5000, 'a'));
        // _Exit leaves without running destructors or exit handlers, so the directory stays for
        // the parent to inspect; 0 reports the expected failure.
        std::_Exit(!ok && errno == EFBIG ? 0 : 1);
    };
    EXPECT_EXIT(failsPastALimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(Slurp(file), "old");
    EXPECT_FALSE(fs::exists(dir_ / "out.png.part"));
    errno = 0;
    // A missing parent directory is reported, not created.
    EXPECT_FALSE(Write(dir_ / "missing" / "out.png", "x"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
