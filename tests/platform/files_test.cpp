// DOS paths resolve inside the data root, case-insensitively, and never outside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace fs = std::filesystem;

// These tests open files by DOS path through DosOpenFile and compare the contents with what the
// fixture wrote. Every test gets a fresh tree in the temporary directory: a data root with two
// small files, and a file named secret beside that root. The data root is a process-wide setting,
// so the fixture saves it, points it at the tree and puts it back afterwards.
class DosFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("druml-files-" + std::to_string(::getpid()));
        fs::create_directories(base_ / "data" / "textures");
        fs::create_directories(base_ / "data" / "music");
        Write(base_ / "data" / "textures" / "flare.gif", "FLARE");
        Write(base_ / "data" / "music" / "Try6.s3m", "MUSIC");
        // It really exists one level above the root, so a path that escaped would open it; a null
        // result then means refusal, not a missing file.
        Write(base_ / "secret", "SECRET");
        saved_ = DataRoot();
        SetDataRoot((base_ / "data").string());
    }
    void TearDown() override {
        SetDataRoot(saved_);
        // remove_all deletes symbolic links without following them, so the link back to base_ made
        // by one test does no harm here.
        fs::remove_all(base_);
    }
    static void Write(const fs::path& p, const char* text) { std::ofstream(p) << text; }
    // Takes over the stream and closes it. Contents beyond 32 bytes would be cut off.
    static std::string Read(std::FILE* f) {
        char buf[32] = {};
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        return std::string(buf, n);
    }

    fs::path base_;
    std::string saved_;
};

TEST_F(DosFiles, ResolvesComponentsCaseInsensitively) {
    const struct {
        const char* path;
        const char* content;
    } cases[] = {
        {"TEXTURES\\Flare.GIF", "FLARE"},       {"textures\\flare.gif", "FLARE"},
        {"textures/flare.gif", "FLARE"},        {"music\\try6.s3m", "MUSIC"},
        {".\\TEXTURES\\.\\flare.gif", "FLARE"},
    };
    for (const auto& c : cases) {
        std::FILE* f = DosOpenFile(c.path, "rb");
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(Read(f), c.content) << c.path;
    }
}

TEST_F(DosFiles, RefusesWhatCouldLeaveTheDataRootOrIsNoFile) {
    // Several entries would name an existing file if read loosely, such as the flare.gif paths
    // with a leading or doubled separator, so it is their form that is refused. Others name a
    // directory, nothing at all, or a file used as a directory.
    const char* refused[] = {
        "..\\secret",
        "textures\\..\\..\\secret",
        "C:\\secret",
        "c:secret",
        "/etc/passwd",
        "\\textures\\flare.gif",
        "textures\\\\flare.gif",
        "textures\\",
        "textures",
        "",
        "missing.gif",
        "textures\\flare.gif\\x",
        "CON:",
    };
    for (const char* path : refused) {
        EXPECT_EQ(DosOpenFile(path, "rb"), nullptr) << path;
    }
    EXPECT_EQ(DosOpenFile(nullptr, "rb"), nullptr);
}

TEST_F(DosFiles, OpensReadOnly) {
    // The file exists and its path is valid, so only the mode can cause the refusal; r+b shows
    // that a leading r is not enough.
    for (const char* mode : {"wb", "w", "ab", "r+b", "rb+", "w+"}) {
        EXPECT_EQ(DosOpenFile("textures\\flare.gif", mode), nullptr) << mode;
    }
    std::FILE* f = DosOpenFile("textures\\flare.gif", "r");
    ASSERT_NE(f, nullptr);
    // Also shows that the refused w modes did not truncate the file.
    EXPECT_EQ(Read(f), "FLARE");
}

// The data directory's own links are followed wherever they lead; only the names given stay
// lexically inside it.
TEST_F(DosFiles, SymbolicLinksAreFollowed) {
    const fs::path data = base_ / "data";
    fs::create_symlink(base_ / "secret", data / "textures" / "linked.gif");
    fs::create_directory_symlink(base_, data / "outside");
    // A relative target is resolved from the link's own directory, so this is textures/flare.gif.
    fs::create_symlink("flare.gif", data / "textures" / "alias.gif");
    fs::create_directory_symlink(data / "textures", data / "maps");
    fs::create_symlink(base_ / "missing", data / "textures" / "dangling.gif");
    fs::create_directory_symlink(base_ / "secret", data / "notadir");
    // The fifth path goes out through one link, back into data, through maps to textures and
    // through alias.gif to flare.gif. The last would reach the real secret if the system resolved
    // it: maps leads to textures, then up to data, then up to base_. It is refused for its dots.
    const struct {
        const char* path;
        const char* content;  // nullptr: refused
    } cases[] = {
        {"TEXTURES\\LINKED.GIF", "SECRET"},
        {"outside\\secret", "SECRET"},
        {"textures\\alias.gif", "FLARE"},
        {"MAPS\\flare.gif", "FLARE"},
        {"outside\\data\\maps\\alias.gif", "FLARE"},
        {"textures\\dangling.gif", nullptr},
        {"notadir\\x", nullptr},
        {"outside\\..\\secret", nullptr},
        {"maps\\..\\..\\secret", nullptr},
    };
    for (const auto& c : cases) {
        std::FILE* f = DosOpenFile(c.path, "rb");
        if (c.content == nullptr) {
            EXPECT_EQ(f, nullptr) << c.path;
            // EXPECT_EQ does not stop the test, so a stream opened by mistake is still closed.
            if (f != nullptr) {
                std::fclose(f);
            }
        } else {
            ASSERT_NE(f, nullptr) << c.path;
            EXPECT_EQ(Read(f), c.content) << c.path;
        }
    }
    // A data root that is itself a link is where its files are.
    fs::create_directory_symlink(data, base_ / "root-link");
    SetDataRoot((base_ / "root-link").string());
    std::FILE* f = DosOpenFile("textures\\flare.gif", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Read(f), "FLARE");
}
