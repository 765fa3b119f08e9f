// druml-tool picture: the demo's loader on a host path, its PNG and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "content/gif_writer.h"
#include "picture_fixtures.h"
#include "tests/support/png_read.h"

namespace {

// What one run of the tool left behind. The status stays -1 unless the process exited normally,
// and no test here expects that value.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A directory of this process's own, so parallel runs do not share files.
std::string ScratchDir(const std::string& name) {
    // The space means every path handed to the shell must stand in single quotes, as the callers
    // below do.
    const std::string dir = testing::TempDir() + "/druml " + name + " " +
                            std::to_string(::getpid());  // a space, on purpose
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs the tool through the shell, so args are split and unquoted there. popen gives back only
// standard output; standard error goes to a file named after the process alone, so two calls in
// one process must not overlap.
ToolRun Tool(const std::string& args) {
    const std::string errPath =
        testing::TempDir() + "/druml_tool_picture_" + std::to_string(::getpid()) + ".err";
    const std::string command = std::string(DRUML_TOOL_EXE) + " picture " + args + " 2>" + errPath;
    ToolRun r;
    std::FILE* p = popen(command.c_str(), "r");
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        r.out.append(buffer, n);
    }
    // pclose waits for the command to end, and only then is the error file complete enough to
    // read.
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    {
        // The inner block closes the stream before the file is removed.
        std::ifstream in(errPath);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(errPath);
    return r;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// the tool is started.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(ToolPicture, PrintsTheSizeAndWritesTheIndexedPng) {
    const std::string dir = ScratchDir("tool picture");
    // 13 x 3, 16 colours; and an odd-width 16-colour PCX whose pitch must be its width.
    std::vector<uint8_t> pixels(13 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // 5 and 16 share no factor, so any 16 pixels in a row use all 16 indices. The second row
        // starts at 13 * 5 % 16 = 1, not 0, so rows read at a wrong pitch would not match.
        pixels[i] = static_cast<uint8_t>((i * 5) % 16);
    }
    std::vector<uint8_t> palette(48);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 5);
    }
    Save(dir + "/Pic.gif", EncodeGif(13, 3, pixels.data(), palette.data(), 16));
    PcxSpec s;
    s.width = 13;
    s.height = 3;
    s.sixteenColours = true;
    s.pixels = pixels;
    Save(dir + "/pic.pcx", MakePcx(s));
    for (const char* name : {"/Pic.gif", "/pic.pcx"}) {
        SCOPED_TRACE(name);
        const std::string png = dir + "/out.png";
        // Both pictures write to the same name; without this the second could pass on the first
        // one's PNG.
        std::filesystem::remove(png);
        const ToolRun r = Tool("'" + dir + name + "' --out '" + png + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "13 3\n");
        const ReadPng read = ReadPngFile(png);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.width, 13u);
        EXPECT_EQ(read.height, 3u);
        EXPECT_EQ(read.pixels, pixels);
        ASSERT_EQ(read.palette.size(), 768u);
        // Red of colour 1, cut to six bits: 15 >> 2 = 3 for the GIF and 188 >> 2 = 47 for the PCX.
        const uint8_t v = name[1] == 'P' ? palette[3] >> 2 : static_cast<uint8_t>((200 - 12) >> 2);
        // Six bits widen to eight by repeating the top two at the bottom: 3 gives 12 and 47 gives
        // 190.
        EXPECT_EQ(read.palette[3], (v << 2) | (v >> 4));
    }
    std::filesystem::remove_all(dir);
}

// The limit is on pixels, not sides: a picture one row high may be 65,535 wide.
TEST(ToolPicture, LongThinPictureDecodes) {
    const std::string dir = ScratchDir("tool thin");
    std::vector<uint8_t> pixels(65535);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>((i / 7) % 4);
    }
    // All four colours are alike, so only the indices can tell the pixels apart.
    std::vector<uint8_t> palette(12, 40);
    Save(dir + "/thin.gif", EncodeGif(65535, 1, pixels.data(), palette.data(), 4));
    const ToolRun r = Tool("'" + dir + "/thin.gif' --out '" + dir + "/thin.png'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "65535 1\n");
    const ReadPng read = ReadPngFile(dir + "/thin.png");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, 65535u);
    EXPECT_EQ(read.pixels, pixels);
    std::filesystem::remove_all(dir);
}

TEST(ToolPicture, Refusals) {
    const std::string dir = ScratchDir("tool refusals");
    // A header that claims 65,535 x 257, one row more than 16,777,216 pixels allow: refused
    // before anything that size is allocated.
    GifCodes codes;
    // With a minimum code size of 2 these three-bit codes are clear, index 1 and end: one pixel,
    // whatever size the header claims.
    codes.Put(4, 3).Put(1, 3).Put(5, 3);
    // 65535 x 256 is 16,776,960 and still fits; row 257 makes it 16,842,495.
    Save(dir + "/wide.gif", SimpleGif(65535, 257, 2, 2, codes.Blocks()));
    Save(dir + "/junk.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    // No pixels, but a code size the demo refuses: refused here too.
    Save(dir + "/empty.gif", SimpleGif(0, 1, 2, 1, codes.Blocks()));
    // No pixels in a file the demo reads: its size is printed, but there is no PNG to write.
    Save(dir + "/none.gif", SimpleGif(0, 3, 2, 2, codes.Blocks()));
    // Both output texts are compared whole, so a stray extra line fails the case too.
    struct Case {
        std::string args;
        int status;
        std::string err;
        std::string out;
    };
    const std::string kUsage =
        "usage: druml-tool picture FILE [--out OUT.png] [--data DIR]\n"
        "(druml-tool picture --help explains the options)\n";
    // Status 1 is a file that cannot be used, status 2 a wrong command line, which also prints the
    // usage. The file "a" need not exist, since the arguments are refused before it matters.
    const Case cases[] = {
        {"'" + dir + "/wide.gif'", 1,
         "Druml Error : picture too large to decode (65535 x 257, at most 16777216 pixels), "
         "file : " +
             dir + "/wide.gif\n\n",
         ""},
        {"'" + dir + "/missing.gif'", 1,
         "Druml Error : Unable to load file : " + dir + "/missing.gif\n\n", ""},
        {"'" + dir + "/junk.bin'", 1,
         "Druml Error : ZIB internal error, file : " + dir + "/junk.bin\n\n", ""},
        {"'" + dir + "/empty.gif'", 1,
         "Druml Error : ZIB internal error, file : " + dir + "/empty.gif\n\n", ""},
        {"'" + dir + "/none.gif' --out '" + dir + "/none.png'", 1,
         "Druml Error : picture has no pixels to write, file : " + dir + "/none.gif\n\n", "0 3\n"},
        {"", 2, "druml-tool picture: FILE is missing\n" + kUsage, ""},
        {"a b", 2, "druml-tool picture: unexpected argument 'b'\n" + kUsage, ""},
        {"a --out", 2, "druml-tool picture: --out needs a value (--out OUT.png)\n" + kUsage, ""},
        {"a --out x.png --out y.png", 2, "druml-tool picture: --out is given twice\n" + kUsage, ""},
        {"'" + dir + "'", 1, "druml-tool picture: '" + dir + "' is a directory, not a file\n", ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    // The refusal must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
    std::filesystem::remove_all(dir);
}
