// The GIF and PCX readers: giflib's view of the same files, the decoder's corner cases, the
// texture formats, the DAC and the fatal paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "content/gif_writer.h"
#include "picture/picture.h"
#include "picture_fixtures.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "platform/video_card.h"
#include "tests/support/giflib_support.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};

// Decodes like druml-tool: header first for the size, then into a buffer of `size` bytes
// (w x h by default) that starts as kUntouched.
Decoded Decode(const std::vector<uint8_t>& bytes, int64_t size = -1) {
    Decoded d;
    std::FILE* f = MemoryFile(bytes);
    LoadPictureFromFile(f, "memory", nullptr, 0, 0, &d.width, &d.height);
    d.pixels.assign(size >= 0 ? static_cast<size_t>(size) : static_cast<size_t>(d.width) * d.height,
                    kUntouched);
    std::rewind(f);
    LoadPictureFromFile(f, "memory", d.pixels.data(), static_cast<uint32_t>(d.pixels.size()), 0,
                        &d.width, &d.height);
    std::fclose(f);
    d.palette.assign(PicturePalette, PicturePalette + 768);
    return d;
}

std::vector<uint8_t> Noise(size_t n, int colours, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& p : v) {
        p = static_cast<uint8_t>(rng() % colours);
    }
    return v;
}

std::vector<uint8_t> Gradient(size_t n, int colours) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>((i / 3 + i / 97) % colours);
    }
    return v;
}

// Six-bit palette giflib's table should give, with zeros past the table.
std::vector<uint8_t> SixBit(const std::vector<uint8_t>& rgb8) {
    std::vector<uint8_t> p(768, 0);
    for (size_t i = 0; i < rgb8.size() && i < 768; ++i) {
        p[i] = static_cast<uint8_t>(rgb8[i] >> 2);
    }
    return p;
}

// Files under a directory of the test's own, the loader's data root, removed at the end.
// A threadsafe death test runs the test again in a child process that ends through _Exit and
// never reaches TearDown: the parent names its directory in the environment, and the child
// works there, on the files the parent already wrote, and leaves them to the parent.
class DataDir : public testing::Test {
  protected:
    static constexpr const char* kDirVariable = "DRUML_PICTURE_TEST_DIR";
    void SetUp() override {
        if (const char* inherited = std::getenv(kDirVariable)) {
            dir_ = inherited;
            owner_ = false;
        } else {
            dir_ = std::filesystem::path(testing::TempDir()) /
                   ("druml_picture_" + std::to_string(::getpid()) + "_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(dir_);
            ::setenv(kDirVariable, dir_.c_str(), 1);
        }
        SetDataRoot(dir_.string());
    }
    void TearDown() override {
        if (owner_) {
            ::unsetenv(kDirVariable);
            std::filesystem::remove_all(dir_);
        }
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        if (!owner_) {
            return;
        }
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path dir_;
    bool owner_ = true;
};

void FillDac(uint8_t value) {
    OutPort(0x3C8, 0);
    for (int i = 0; i < 768; ++i) {
        OutPort(0x3C9, value);
    }
}

std::vector<uint8_t> Dac() {
    const VideoCardView view = CurrentVideoView();
    return std::vector<uint8_t>(view.dac, view.dac + 768);
}

}  // namespace

// giflib writes the files (extensions, local tables, interlacing, every colour count) and
// reads them; ours must see the same indices and colours.
TEST(GifDecoder, AgreesWithGiflib) {
    struct Case {
        int w, h, colours;
        bool noise, gif89, extensions, local, interlace;
    };
    const Case cases[] = {
        {1, 1, 2, false, false, false, false, false},
        {2, 2, 2, true, false, false, false, false},
        {5, 3, 4, true, true, false, false, false},
        {17, 11, 8, true, false, true, false, false},
        {64, 48, 16, true, false, false, true, false},
        {33, 33, 32, true, false, false, false, true},
        {320, 200, 256, true, false, false, false, false},
        {320, 200, 256, false, true, true, true, true},
        {320, 200, 64, true, true, true, false, true},
        {255, 7, 128, true, false, false, true, true},
        {1, 9, 2, true, false, false, false, true},
        {9, 1, 3, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " colours " << c.colours << " ext " << c.extensions
                     << " local " << c.local << " interlace " << c.interlace);
        GiflibFixture f;
        f.width = c.w;
        f.height = c.h;
        f.colours = c.colours;
        const size_t n = static_cast<size_t>(c.w) * c.h;
        f.pixels = c.noise ? Noise(n, c.colours, static_cast<uint32_t>(n)) : Gradient(n, c.colours);
        f.palette = Noise(static_cast<size_t>(c.colours) * 3, 256, 7);
        f.gif89 = c.gif89;
        f.extensions = c.extensions;
        f.localTable = c.local;
        f.interlace = c.interlace;
        const std::vector<uint8_t> file = EncodeWithGiflib(f);
        ASSERT_FALSE(file.empty());
        const GiflibPicture theirs = DecodeWithGiflib(file);
        ASSERT_TRUE(theirs.ok);
        ASSERT_EQ(theirs.pixels, f.pixels);
        const Decoded ours = Decode(file);
        EXPECT_EQ(ours.width, static_cast<uint32_t>(c.w));
        EXPECT_EQ(ours.height, static_cast<uint32_t>(c.h));
        EXPECT_EQ(ours.pixels, theirs.pixels);
        EXPECT_EQ(ours.palette, SixBit(theirs.palette));
    }
}

// Our writer's files, including noise that fills the table to 12-bit codes again and again.
TEST(GifDecoder, ReadsOurWriter) {
    for (int colours : {2, 5, 16, 256}) {
        const std::vector<uint8_t> pixels = Noise(320 * 200, colours, 3);
        const std::vector<uint8_t> palette = Noise(colours * 3, 256, 9);
        const std::vector<uint8_t> file =
            EncodeGif(320, 200, pixels.data(), palette.data(), colours);
        const Decoded ours = Decode(file);
        EXPECT_EQ(ours.pixels, pixels) << colours;
        EXPECT_EQ(ours.palette, SixBit(DecodeWithGiflib(file).palette)) << colours;
    }
}

TEST(GifDecoder, FullTableKeepsTwelveBitCodesUntilClear) {
    const std::vector<uint8_t> pixels = Noise(320 * 200, 256, 11);
    // No clear once the table holds 4096 entries: every later code is 12 bits wide and no
    // entry is added, so any slip would scramble the rest of the picture.
    std::vector<uint8_t> data = EncodeGifLzw(pixels.data(), pixels.size(), 8, false);
    const Decoded ours = Decode(SimpleGif(320, 200, 8, 8, data));
    EXPECT_EQ(ours.pixels, pixels);
}

// Hand-made code streams for code size 2: clear 4, end 5, first free code 6; 3-bit codes
// until the table's next code reaches 8.
TEST(GifDecoder, CodeStreamCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> codes;  // code, width
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {"code equal to the next code",
         {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}},
         {1, 1, 1, 1, 1, 1}},
        {"code beyond the next code", {{4, 3}, {2, 3}, {7, 3}, {5, 3}}, {2, 2, 2}},
        // The first code adds (0, 3) as code 6, so 0 takes the table to 8 and 4-bit codes.
        {"no leading clear", {{3, 3}, {0, 3}, {6, 4}, {5, 4}}, {3, 0, 0, 3}},
        {"repeated clears", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, {2}},
        {"first code after clear not in table", {{4, 3}, {7, 3}, {1, 3}, {5, 3}}, {0, 1}},
        {"width grows at 8",
         {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {6, 4}, {5, 4}},
         {0, 1, 2, 3, 0, 1}},
        {"clear resets the width",
         {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {3, 3}, {5, 3}},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        GifCodes codes;
        for (auto [code, width] : c.codes) {
            codes.Put(code, width);
        }
        const Decoded d = Decode(SimpleGif(16, 1, 2, 2, codes.Blocks()));
        std::vector<uint8_t> want(16, kUntouched);
        std::copy(c.pixels.begin(), c.pixels.end(), want.begin());
        EXPECT_EQ(d.pixels, want) << c.name;
    }
}

// A stream that stops before its end code ends the decode there; a GIF cut anywhere decodes
// a prefix of its pixels and leaves the rest alone.
TEST(GifDecoder, CutStreamsEndWhereTheyStop) {
    GifCodes codes;
    codes.Put(4, 3).Put(1, 3).Put(2, 3);
    const std::vector<uint8_t> endless = SimpleGif(8, 1, 2, 2, codes.Blocks(true));
    // The last byte's seven spare bits still make two codes of 0.
    EXPECT_EQ(Decode(endless).pixels,
              (std::vector<uint8_t>{1, 2, 0, 0, kUntouched, kUntouched, kUntouched, kUntouched}));

    const std::vector<uint8_t> pixels = Noise(40 * 30, 16, 5);
    const std::vector<uint8_t> palette = Noise(48, 256, 1);
    const std::vector<uint8_t> file = EncodeGif(40, 30, pixels.data(), palette.data(), 16);
    const size_t dataStart = 6 + 7 + 48 + 10 + 1;
    for (size_t cut = dataStart; cut < file.size(); cut += 7) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
        const Decoded d = Decode(part);
        const size_t got = static_cast<size_t>(
            std::find(d.pixels.begin(), d.pixels.end(), kUntouched) - d.pixels.begin());
        EXPECT_TRUE(
            std::equal(d.pixels.begin(), d.pixels.begin() + static_cast<long>(got), pixels.begin()))
            << cut;
        EXPECT_TRUE(std::all_of(d.pixels.begin() + static_cast<long>(got), d.pixels.end(),
                                [](uint8_t v) { return v == kUntouched; }))
            << cut;
    }
}

// Nothing lands past the destination, plain or interlaced, however much the stream yields.
TEST(GifDecoder, NeverWritesPastTheDestination) {
    const std::vector<uint8_t> pixels = Gradient(320 * 200, 256);
    GiflibFixture f;
    f.width = 320;
    f.height = 200;
    f.colours = 256;
    f.pixels = pixels;
    f.palette = Noise(768, 256, 2);
    for (bool interlace : {false, true}) {
        f.interlace = interlace;
        const std::vector<uint8_t> file = EncodeWithGiflib(f);
        // 400: pass 1 ends past the buffer, yet row 1 of the last pass still lands in it.
        for (int64_t size : {0, 1, 400, 999, 320 * 100, 320 * 200 - 1}) {
            std::vector<uint8_t> guarded(static_cast<size_t>(size) + 64, kUntouched);
            std::FILE* in = MemoryFile(file);
            LoadPictureFromFile(in, "memory", guarded.data(), static_cast<uint32_t>(size), 0,
                                nullptr, nullptr);
            std::fclose(in);
            for (int64_t i = 0; i < size; ++i) {
                ASSERT_EQ(guarded[i], pixels[i]) << interlace << " " << size << " " << i;
            }
            EXPECT_TRUE(std::all_of(guarded.begin() + size, guarded.end(),
                                    [](uint8_t v) { return v == kUntouched; }))
                << interlace << " " << size;
        }
    }
    // A 2 x 2 image whose stream carries 100 pixels fills a 4-byte buffer and stops.
    const std::vector<uint8_t> many = Gradient(100, 4);
    std::vector<uint8_t> data = EncodeGifLzw(many.data(), many.size(), 2);
    const Decoded d = Decode(SimpleGif(2, 2, 2, 2, data));
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(many.begin(), many.begin() + 4));
}

TEST(GifDecoder, PaletteFromTablesOnly) {
    // N = 0: two entries; the rest of the palette is black.
    GifCodes codes;
    codes.Put(4, 3).Put(1, 3).Put(5, 3);
    const Decoded two = Decode(SimpleGif(1, 1, 1, 2, codes.Blocks()));
    EXPECT_EQ(two.palette[0], 0);
    EXPECT_EQ(two.palette[5], 5);
    EXPECT_TRUE(
        std::all_of(two.palette.begin() + 6, two.palette.end(), [](uint8_t v) { return v == 0; }));
    // No global table flag: no table is read and the image data still lines up.
    std::vector<uint8_t> bare = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0,
                                 0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0x00, 2};
    const std::vector<uint8_t> blocks = codes.Blocks();
    bare.insert(bare.end(), blocks.begin(), blocks.end());
    const Decoded noTable = Decode(bare);
    EXPECT_EQ(noTable.pixels, std::vector<uint8_t>{1});
    EXPECT_EQ(noTable.palette, std::vector<uint8_t>(768, 0));
}

TEST_F(DataDir, GifPaletteGoesToTheDacWithTheFlag) {
    GifCodes codes;
    codes.Put(4, 3).Put(1, 3).Put(5, 3);
    Put("two.gif", SimpleGif(1, 1, 1, 2, codes.Blocks()));
    uint8_t pixel = kUntouched;
    FillDac(33);
    LoadPictureSized("two.gif", &pixel, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 33));
    LoadPictureSized("TWO.GIF", &pixel, 1, 1, nullptr, nullptr);
    EXPECT_EQ(pixel, 1);
    std::vector<uint8_t> want(768, 0);
    for (int i = 0; i < 6; ++i) {
        want[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(Dac(), want);
}

TEST_F(DataDir, TextureFormats) {
    // 2 x 1 picture, indices 1 and 2; 6-bit colours (3, 4, 5) and (6, 7, 8).
    GifCodes codes;
    codes.Put(4, 3).Put(1, 3).Put(2, 3).Put(5, 3);
    Put("t.gif", SimpleGif(2, 1, 2, 2, codes.Blocks()));
    struct Case {
        uint8_t code;
        std::vector<uint8_t> bytes;
    };
    const uint16_t c1 = (3 >> 1) * 2048 + 4 * 32 + (5 >> 1);
    const uint16_t c2 = (6 >> 1) * 2048 + 7 * 32 + (8 >> 1);
    const Case cases[] = {
        {1, {1, 2}},
        {2, {uint8_t(c1 & 0xFF), uint8_t(c1 >> 8), uint8_t(c2 & 0xFF), uint8_t(c2 >> 8)}},
        {3, {20, 16, 12, 32, 28, 24}},
        {4, {20, 16, 12, 0, 32, 28, 24, 0}},
        {0, {}},
        {5, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(65536, kUntouched);
        std::memset(PicturePalette, 0x3F, sizeof PicturePalette);
        LoadTexturePicture("t.gif", block.data(), 0, c.code);
        EXPECT_EQ(PicturePalette[3], 3) << int(c.code);  // every code changes the palette
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), block.begin())) << int(c.code);
        EXPECT_TRUE(std::all_of(block.begin() + static_cast<long>(c.bytes.size()), block.end(),
                                [](uint8_t v) { return v == kUntouched; }))
            << int(c.code);
    }
}

TEST_F(DataDir, TextureBlockFilledExactlyAndNeverOverrun) {
    const std::vector<uint8_t> pixels = Noise(65536, 256, 4);
    const std::vector<uint8_t> palette = Noise(768, 256, 6);
    Put("full.gif", EncodeGif(256, 256, pixels.data(), palette.data(), 256));
    Put("big.gif", EncodeGif(300, 300, Noise(90000, 256, 4).data(), palette.data(), 256));
    for (uint8_t code : {1, 2, 3, 4}) {
        std::vector<uint8_t> block(65536 + 64, kUntouched);
        LoadTexturePicture("full.gif", block.data(), 0, code);
        if (code == 1) {
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), block.begin()));
        }
        EXPECT_TRUE(std::all_of(block.begin() + 65536, block.end(), [](uint8_t v) {
            return v == kUntouched;
        })) << int(code);
        std::fill(block.begin(), block.end(), kUntouched);
        LoadTexturePicture("big.gif", block.data(), 0, code);
        EXPECT_TRUE(std::all_of(block.begin() + 65536, block.end(), [](uint8_t v) {
            return v == kUntouched;
        })) << int(code);
    }
}

// PCX, both layouts, against the pixels the fixture encoded.
TEST(PcxDecoder, DecodesBothLayouts) {
    struct Case {
        uint32_t w, h;
        bool sixteen;
        uint32_t bytesPerLine;  // 0: the least even count
    };
    const Case cases[] = {{1, 1, false, 0}, {4, 3, false, 0},     {7, 5, false, 0},
                          {7, 5, false, 7}, {320, 200, false, 0}, {8, 2, true, 0},
                          {13, 4, true, 0}, {13, 4, true, 2},     {100, 9, true, 0},
                          {3, 3, false, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " sixteen " << c.sixteen << " bpl " << c.bytesPerLine);
        PcxSpec s;
        s.width = c.w;
        s.height = c.h;
        s.sixteenColours = c.sixteen;
        s.bytesPerLine = c.bytesPerLine;
        // Values from 0xC0 up need the run form even alone; both kinds appear.
        s.pixels = c.sixteen ? Noise(c.w * c.h, 16, c.w) : Gradient(c.w * c.h, 256);
        if (!c.sixteen) {
            for (size_t i = 0; i < s.pixels.size(); i += 3) {
                s.pixels[i] = static_cast<uint8_t>(0xC0 + i % 64);
            }
        }
        const Decoded d = Decode(MakePcx(s));
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_EQ(d.pixels, s.pixels);
        std::vector<uint8_t> want(768, 0);
        for (int i = 0; i < (c.sixteen ? 48 : 768); ++i) {
            want[i] = static_cast<uint8_t>((c.sixteen ? 200 - i * 4 : (i * 5) & 0xFF) >> 2);
        }
        EXPECT_EQ(d.palette, want);
    }
}

TEST(PcxDecoder, RunCrossingTheRowEndIsCut) {
    PcxSpec s;
    s.width = 3;
    s.height = 2;
    s.bytesPerLine = 3;
    s.pixels.assign(6, 0);
    std::vector<uint8_t> f = MakePcx(s);
    f.resize(128);
    // Row 0: a run of 5 nines (two spill past the row and are dropped); row 1: 1, 2, 3.
    f.insert(f.end(), {0xC5, 9, 1, 2, 3});
    f.push_back(12);
    f.insert(f.end(), 768, 40);
    EXPECT_EQ(Decode(f).pixels, (std::vector<uint8_t>{9, 9, 9, 1, 2, 3}));
}

TEST(PcxDecoder, ShortFileReadsAs255) {
    PcxSpec s;
    s.width = 4;
    s.height = 2;
    s.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> f = MakePcx(s);
    f.resize(128 + 3);  // three literal pixels, then nothing (no palette either)
    const Decoded d = Decode(f);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 255, 255, 255, 255}));

    // A huge header over a tiny file ends quickly and stays inside its buffer.
    std::vector<uint8_t> huge = MakePcx(s);
    huge.resize(130);
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
    huge[66] = huge[67] = 0xFF;
    std::vector<uint8_t> want(5000, 255);
    want[0] = 1;
    want[1] = 2;
    EXPECT_EQ(Decode(huge, 5000).pixels, want);
}

TEST_F(DataDir, PcxDacOnlyForTheEightBitLayout) {
    PcxSpec s;
    s.pixels.assign(8, 3);
    Put("p8.pcx", MakePcx(s));
    s.sixteenColours = true;
    Put("p4.pcx", MakePcx(s));
    std::vector<uint8_t> pixels(8);
    FillDac(21);
    LoadPictureSized("p4.pcx", pixels.data(), 8, 1, nullptr, nullptr);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 21));
    EXPECT_EQ(PicturePalette[0], 200 >> 2);
    LoadPictureSized("p8.pcx", pixels.data(), 8, 1, nullptr, nullptr);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(PicturePalette, PicturePalette + 768));
    EXPECT_EQ(Dac()[1], 5 >> 2);
}

// The fatal paths, as the demo ends them: status 1 and one line on standard error.
TEST_F(DataDir, FatalMessages) {
    GifCodes codes;
    codes.Put(4, 3).Put(1, 3).Put(5, 3);
    Put("size1.gif", SimpleGif(1, 1, 1, 1, codes.Blocks()));
    Put("size10.gif", SimpleGif(1, 1, 1, 10, codes.Blocks()));
    std::vector<uint8_t> cut = SimpleGif(1, 1, 1, 2, codes.Blocks());
    cut.resize(6 + 7 + 6 + 10);  // ends after the image descriptor: no code size
    Put("cut.gif", cut);
    Put("text.txt", {'h', 'e', 'l', 'l', 'o'});
    PcxSpec s;
    s.pixels.assign(8, 0);
    const std::pair<const char*, PcxSpec> pcx[] = {
        {"maker.pcx",
         [&] {
             auto t = s;
             t.manufacturer = 9;
             return t;
         }()},
        {"version.pcx",
         [&] {
             auto t = s;
             t.version = 3;
             return t;
         }()},
        {"encoding.pcx",
         [&] {
             auto t = s;
             t.encoding = 0;
             return t;
         }()},
        {"planes.pcx",
         [&] {
             auto t = s;
             t.planes = 3;
             return t;
         }()},
        {"mono.pcx",
         [&] {
             auto t = s;
             t.bitsPerPixel = 1;
             t.planes = 1;
             return t;
         }()},
    };
    for (const auto& [name, layout] : pcx) {
        Put(name, MakePcx(layout));
    }
    // Windows that end before they begin: xmin 4 > xmax 3, ymin 2 > ymax 1.
    std::vector<uint8_t> backwards = MakePcx(s);
    backwards[4] = 4;
    Put("xmin.pcx", backwards);
    backwards = MakePcx(s);
    backwards[6] = 2;
    Put("ymin.pcx", backwards);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.gif", "Unable to load file : missing.gif"},
        {"..\\escape.gif", "Unable to load file : ..\\escape.gif"},
        {"size1.gif", "ZIB internal error, file : size1.gif"},
        {"size10.gif", "ZIB internal error, file : size10.gif"},
        {"cut.gif", "ZIB internal error, file : cut.gif"},
        {"text.txt", "ZIB internal error, file : text.txt"},
        {"maker.pcx", "ZIB internal error, file : maker.pcx"},
        {"version.pcx", "ZIB internal error, file : version.pcx"},
        {"encoding.pcx", "ZIB internal error, file : encoding.pcx"},
        {"planes.pcx", "ZIB internal error, file : planes.pcx"},
        {"mono.pcx", "ZIB internal error, file : mono.pcx"},
        {"xmin.pcx", "ZIB internal error, file : xmin.pcx"},
        {"ymin.pcx", "ZIB internal error, file : ymin.pcx"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [name, message] : cases) {
        uint8_t screen[64];
        EXPECT_EXIT(LoadPictureSized(name, screen, sizeof screen, 0, nullptr, nullptr),
                    testing::ExitedWithCode(1),
                    testing::Eq(std::string("Druml Error : ") + message + "\n\n"))
            << name;
    }
}

namespace {

// Picture files of one extension (any case) shipped by the system's packages.
std::vector<std::filesystem::path> PackagedPictures(const std::string& wanted) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             "/usr/share", std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator() && found.size() < 200;
         it.increment(ec)) {
        if (ec) {
            break;
        }
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == wanted && it->is_regular_file(ec) && it->file_size(ec) < (4u << 20)) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// netpbm's reading of a PCX file as RGB, empty when the tool is missing or fails.
std::vector<uint8_t> PcxRgbFromNetpbm(const std::filesystem::path& path, uint32_t& w, uint32_t& h) {
    std::vector<uint8_t> rgb;
    if (path.string().find('\'') != std::string::npos) {
        return rgb;
    }
    std::FILE* p = popen(("pcxtoppm '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        return rgb;
    }
    unsigned maxval = 0;
    if (std::fscanf(p, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 &&
        std::fgetc(p) != EOF) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        rgb.resize(std::fread(rgb.data(), 1, rgb.size(), p));
    }
    pclose(p);
    return rgb;
}

}  // namespace

// Pictures shipped by the system's own packages: nothing may fault; giflib must agree on the
// GIFs it can read.
TEST(RealWorldPictures, GifsDecodeWithoutFault) {
    const std::vector<std::filesystem::path> found = PackagedPictures(".gif");
    if (found.empty()) {
        GTEST_SKIP() << "no GIF files under /usr/share";
    }
    for (const auto& path : found) {
        const std::vector<uint8_t> bytes = ReadWhole(path);
        if (bytes.size() < 16 || bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F') {
            continue;
        }
        std::FILE* f = MemoryFile(bytes);
        uint32_t w = 0, h = 0;
        LoadPictureFromFile(f, "x", nullptr, 0, 0, &w, &h);
        std::fclose(f);
        if (w > 4096 || h > 4096) {
            continue;
        }
        const Decoded ours = Decode(bytes);
        const GiflibPicture theirs = DecodeWithGiflib(bytes);
        if (theirs.ok && theirs.width == static_cast<int>(w) &&
            theirs.height == static_cast<int>(h)) {
            EXPECT_EQ(ours.pixels, theirs.pixels) << path;
        }
    }
}

// PCX files from a game's data package (heroes-data ships 40 of them, 256 colours, up to
// 640 x 200): each decodes without a fault into a buffer of its size, into the screen's
// 64,000 bytes (the surplus dropped) and with the DAC flag; netpbm's reader sees the same
// colour at every pixel of the 256-colour ones.
TEST(RealWorldPictures, PcxFilesAgreeWithNetpbm) {
    const std::vector<std::filesystem::path> found = PackagedPictures(".pcx");
    if (found.empty()) {
        GTEST_SKIP() << "no PCX files under /usr/share (scripts/deps.sh test installs some)";
    }
    size_t compared = 0;
    for (const auto& path : found) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadWhole(path);
        if (bytes.size() < 128 + 769 || bytes[0] != 10 || bytes[1] != 5 || bytes[2] != 1) {
            continue;
        }
        const bool eightBit = bytes[3] == 8 && bytes[65] == 1;
        if (!eightBit && !(bytes[3] == 1 && bytes[65] == 4)) {
            continue;  // a layout the reader refuses
        }
        std::FILE* f = MemoryFile(bytes);
        uint32_t w = 0, h = 0;
        LoadPictureFromFile(f, "x", nullptr, 0, 0, &w, &h);
        std::fclose(f);
        if (w > 4096 || h > 4096) {
            continue;
        }
        const Decoded ours = Decode(bytes);

        std::vector<uint8_t> screen(64000 + 64, kUntouched);
        f = MemoryFile(bytes);
        FillDac(17);
        LoadPictureFromFile(f, "x", screen.data(), 64000, 1, nullptr, nullptr);
        std::fclose(f);
        const size_t landed = std::min<size_t>(64000, ours.pixels.size());
        EXPECT_TRUE(std::equal(ours.pixels.begin(), ours.pixels.begin() + static_cast<long>(landed),
                               screen.begin()));
        EXPECT_TRUE(std::all_of(screen.begin() + 64000, screen.end(),
                                [](uint8_t v) { return v == kUntouched; }));
        EXPECT_EQ(Dac(), eightBit ? ours.palette : std::vector<uint8_t>(768, 17));

        if (!eightBit) {
            continue;
        }
        const std::vector<uint8_t> filePalette(bytes.end() - 768, bytes.end());
        std::vector<uint8_t> sixBit(768);
        std::transform(filePalette.begin(), filePalette.end(), sixBit.begin(),
                       [](uint8_t v) { return static_cast<uint8_t>(v >> 2); });
        EXPECT_EQ(ours.palette, sixBit);
        uint32_t tw = 0, th = 0;
        const std::vector<uint8_t> rgb = PcxRgbFromNetpbm(path, tw, th);
        if (rgb.empty()) {
            continue;
        }
        ASSERT_EQ(tw, w);
        ASSERT_EQ(th, h);
        ASSERT_EQ(rgb.size(), ours.pixels.size() * 3);
        for (size_t i = 0; i < ours.pixels.size(); ++i) {
            const uint8_t* want = rgb.data() + i * 3;
            const uint8_t* got = filePalette.data() + ours.pixels[i] * 3;
            ASSERT_TRUE(std::equal(want, want + 3, got)) << "pixel " << i;
        }
        ++compared;
    }
    if (compared == 0) {
        std::printf("no 256-colour PCX compared with netpbm (pcxtoppm missing?)\n");
    }
}
