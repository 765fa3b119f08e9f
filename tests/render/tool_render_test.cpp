// druml-tool render and bench on the content pack built with the program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kPack = DRUML_BINARY_DIR "/pack";

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so callers check the contents or the exit
// status.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file name of this process alone: CTest runs the tests of this program side by side.
std::string TempPath(const std::string& name) {
    // The process id separates programs running at once, the counter separates calls within one:
    // two runs in a row use 0 to 3.
    static int counter = 0;
    return ::testing::TempDir() + "druml_render_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + name;
}

ToolRun RunTool(const std::string& args) {
    const std::string outPath = TempPath("out.txt");
    const std::string errPath = TempPath("err.txt");
    // The shell splits and unescapes the arguments. A path written with four backslashes in the
    // source holds two in the string, and the tool receives one.
    const std::string command =
        std::string(DRUML_TOOL_EXE) + " " + args + " >" + outPath + " 2>" + errPath;
    const int raw = std::system(command.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code. The -1 for anything but a normal exit
    // matches no status expected here.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

// Width and height from a PNG's IHDR chunk, -1 when the file is no PNG.
std::pair<int, int> PngSize(const std::string& bytes) {
    // The signature takes 8 bytes, then the chunk length and type 4 each, so the width starts at
    // 16 and the height ends at 24. The letters PNG follow one non-text byte.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {-1, -1};
    }
    auto be32 = [&](size_t at) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed. The last
        // byte of a height of 200 would otherwise read as -56.
        return (static_cast<uint8_t>(bytes[at]) << 24) |
               (static_cast<uint8_t>(bytes[at + 1]) << 16) |
               (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(ToolRender, CommandLineErrors) {
    const std::string cases[] = {
        "render",
        "render scenes\\\\bah.3ds --out x.png",
        "render scenes\\\\bah.3ds --frame 3",
        "render scenes\\\\bah.3ds --frame abc --out x.png",
        "render scenes\\\\bah.3ds --frame nan --out x.png",
        "render scenes\\\\bah.3ds --frame 3 --out x.png --bogus",
        "render scenes\\\\bah.3ds --frame 3 --out x.png --data /nonexistent/dir",
    };
    for (const std::string& args : cases) {
        const ToolRun r = RunTool(args);
        // Status 2 marks a bad command line or data directory; a scene that cannot be found ends
        // with 1.
        EXPECT_EQ(r.status, 2) << args;
        // Either the usage or a line naming what is wrong.
        EXPECT_NE(r.err.find("druml-tool render"), std::string::npos) << args << ": " << r.err;
    }
}

TEST(ToolRender, MissingSceneIsFatal) {
    const ToolRun r = RunTool("render scenes\\\\none.3ds --frame 0 --out " + TempPath("none.png") +
                              " --data " + kPack);
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 finds the text only at the very start, so nothing may be
    // printed before it.
    EXPECT_EQ(r.err.rfind("Druml Error : ", 0), 0u) << r.err;
}

TEST(ToolRender, RendersTheSameFrameTheSameWay) {
    const std::string a = TempPath("a.png");
    const std::string b = TempPath("b.png");
    // A DOS path inside the data directory and the same file named on the host.
    const ToolRun ra =
        RunTool("render scenes\\\\bah.3ds --frame 40 --out " + a + " --data " + kPack);
    const ToolRun rb =
        RunTool("render " + kPack + "/scenes/bah.3ds --frame 40 --out " + b + " --data " + kPack);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    const std::string pa = ReadFile(a);
    // Also rules out two unreadable files, which would compare equal as empty strings below.
    EXPECT_EQ(PngSize(pa), std::make_pair(320, 200));
    EXPECT_EQ(pa, ReadFile(b));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(ToolBench, JsonNamesEveryScene) {
    const ToolRun r = RunTool("bench --json --seconds 0 --frames 20 --data " + kPack);
    ASSERT_EQ(r.status, 0) << r.err;
    // The comma ends the number, so a count of 200 would not match.
    EXPECT_NE(r.out.find("\"frames\": 20,"), std::string::npos) << r.out;
    for (const char* name : {"cred", "bah", "bah2", "dog", "bird", "affine", "perspective"}) {
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
    // JSON has no such numbers; a rate or time that is not finite would make the output unreadable
    // to parsers.
    EXPECT_EQ(r.out.find("nan"), std::string::npos);
    EXPECT_EQ(r.out.find("inf"), std::string::npos);
}

TEST(ToolBench, OneSceneByName) {
    const ToolRun r = RunTool("bench --json --seconds 0 --frames 2 --scene bah --data " + kPack);
    ASSERT_EQ(r.status, 0) << r.err;
    // The extension tells the scene from bah2, whose name also begins with bah.
    EXPECT_NE(r.out.find("bah.3ds"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bah2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cred"), std::string::npos) << r.out;
}

TEST(ToolBench, CommandLineErrors) {
    // The scene name has to match in full: neither the prefix ba nor the file name bah.3ds is
    // accepted for bah.
    for (const char* args :
         {"bench --frames 0", "bench --seconds -1", "bench --what", "bench --scene ba",
          "bench --scene bah.3ds", "bench --scene", "bench --data /nonexistent/dir"}) {
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("druml-tool bench"), std::string::npos) << args << ": " << r.err;
    }
}

}  // namespace
