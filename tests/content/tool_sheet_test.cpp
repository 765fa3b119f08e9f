// druml-tool sheet on the content pack built with the program: sheets of the right size, the
// sparkle figure, clear refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

// The tests run the real druml-tool through the shell and judge it by exit status, captured output
// and the header of the PNG it writes. RunTool sends both output streams to temporary files, reads
// them back and deletes them. ReadPngHeader looks only at the fixed fields at the front of the
// picture, so the pixels themselves are not checked.
const std::string kPack = DRUML_BINARY_DIR "/pack";

struct ToolRun {
    int status;
    std::string out, err;
};

// A file that cannot be opened yields an empty string, which ReadPngHeader then reports as -1s.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempPath(const std::string& name) {
    // The counter separates the names made within one process, and the process id separates test
    // processes running at the same time.
    static int counter = 0;
    return ::testing::TempDir() + "druml_sheet_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + name;
}

ToolRun RunTool(const std::string& args) {
    const std::string outPath = TempPath("out.txt"), errPath = TempPath("err.txt");
    // The shell splits the arguments, so callers put single quotes around paths to keep their
    // backslashes.
    const int raw = std::system(
        (std::string(DRUML_TOOL_EXE) + " " + args + " >" + outPath + " 2>" + errPath).c_str());
    // std::system returns a wait status, not an exit code. A run that did not exit normally
    // becomes -1, which matches no expected status.
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(outPath), ReadFile(errPath)};
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

// Width, height and colour type from a PNG's IHDR chunk; -1s when the file is no PNG.
struct PngHeader {
    int width = -1, height = -1, colourType = -1;
};

PngHeader ReadPngHeader(const std::string& bytes) {
    PngHeader h;
    // The colour type is byte 25, so 26 bytes are the least that can be read. Byte 0 of the
    // signature is not a letter, so the comparison starts at 1.
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0) {
        return h;
    }
    auto be32 = [&](size_t at) {
        // char may be signed, so each byte is made unsigned before it is widened. Bytes 0, 0, 5, 0
        // give 5 << 8 = 1280.
        return (static_cast<uint8_t>(bytes[at]) << 24) |
               (static_cast<uint8_t>(bytes[at + 1]) << 16) |
               (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
    };
    h.width = be32(16);
    h.height = be32(20);
    h.colourType = static_cast<uint8_t>(bytes[25]);
    return h;
}

TEST(SheetTool, WritesSceneAndPictureSheets) {
    struct Case {
        const char* args;
        int width, height, colourType;  // 3 indexed, 2 RGB
    };
    // The sizes fit cells of 320 by 200, at most four across: 3 frames give 960 by 200, and 6 need
    // a second row, so 1280 by 400.
    const Case cases[] = {
        {"'scenes\\bah.3ds'", 1280, 600, 3},
        {"'scenes\\cred.3ds' --backdrop 'textures\\credits.gif' --frames 6", 1280, 400, 3},
        {"'scenes\\dog.3ds' --frames 3", 960, 200, 3},
        {"--pictures", 1280, 400, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = TempPath("sheet.png");
        ToolRun r = RunTool(std::string("sheet ") + c.args + " --out " + out + " --data " + kPack);
        EXPECT_EQ(r.status, 0) << r.err;
        PngHeader h = ReadPngHeader(ReadFile(out));
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.colourType, c.colourType);
        std::remove(out.c_str());
    }
}

TEST(SheetTool, SparkleFigureAndRefusals) {
    ToolRun r = RunTool("sheet 'scenes\\dog.3ds' --sparkle meadow --seconds 8 --data " + kPack);
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the very start of the output.
    EXPECT_EQ(r.out.rfind("meadow: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("change and change back"), std::string::npos) << r.out;

    const char* bad[] = {
        "sheet",
        "sheet 'scenes\\dog.3ds'",
        "sheet 'scenes\\dog.3ds' --out a.png --sparkle meadow",
        "sheet --pictures 'scenes\\dog.3ds' --out a.png",
        "sheet 'scenes\\dog.3ds' --out a.png --frames 0",
        "sheet 'scenes\\dog.3ds' --out a.png --frames 65",
        "sheet 'scenes\\dog.3ds' --sparkle x --seconds nan",
        "sheet 'scenes\\dog.3ds' --out a.png --bogus",
        "sheet 'scenes\\dog.3ds' --out a.png --data /nonexistent/dir",
    };
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        ToolRun b = RunTool(args);
        // The exact status tells a refusal from a crash or a tool that could not be started.
        EXPECT_EQ(b.status, 2);
        EXPECT_NE(b.err.find("druml-tool sheet"), std::string::npos) << b.err;
    }
    EXPECT_EQ(RunTool("sheet --help").status, 0);
}

}  // namespace
