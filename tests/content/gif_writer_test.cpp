// Our GIF writer, read back by giflib.
#include "content/gif_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/support/giflib_support.h"

namespace {

// Pictures made by Palette8 and Pixels go through EncodeGif, and DecodeWithGiflib reads them back
// so that size, indices and colour table can be compared. A second test replaces the image data
// with a stream from EncodeGifLzw, and the last two check refusals and the minimum code size. The
// generated data depends only on the arguments, because the random generator is seeded from them,
// so a failing case repeats exactly.
std::vector<uint8_t> Palette8(int colours) {
    std::vector<uint8_t> p(static_cast<size_t>(colours) * 3);
    for (size_t i = 0; i < p.size(); ++i) {
        // The cast wraps modulo 256: byte 7 is 7 * 37 + 11 = 270, stored as 14.
        p[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return p;
}

// Noise compresses badly, so the table fills and clears many times; runs exercise long strings.
std::vector<uint8_t> Pixels(int w, int h, int colours, bool noise) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    std::mt19937 rng(static_cast<uint32_t>(w * 7919 + h * 31 + colours));
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<uint8_t>(noise ? rng() % colours : (i / 5 + i % 7) % colours);
    }
    return px;
}

}  // namespace

TEST(GifWriter, GiflibReadsWhatWeWrite) {
    struct Case {
        int w, h, colours;
        bool noise;
    };
    const Case cases[] = {{1, 1, 2, false},      {3, 2, 2, true},        {7, 5, 3, true},
                          {16, 16, 4, false},    {33, 9, 5, true},       {64, 64, 16, true},
                          {320, 200, 256, true}, {320, 200, 256, false}, {255, 3, 128, true},
                          {1, 300, 32, true},    {256, 256, 200, true},  {100, 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " colours " << c.colours);
        const std::vector<uint8_t> palette = Palette8(c.colours);
        const std::vector<uint8_t> pixels = Pixels(c.w, c.h, c.colours, c.noise);
        const std::vector<uint8_t> gif =
            EncodeGif(c.w, c.h, pixels.data(), palette.data(), c.colours);
        ASSERT_FALSE(gif.empty());
        EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
        const GiflibPicture back = DecodeWithGiflib(gif);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, c.w);
        EXPECT_EQ(back.height, c.h);
        EXPECT_EQ(back.pixels, pixels);
        // A GIF colour table has a power of two entries and at least 2, so 1 colour gives 2, 5
        // give 8 and 200 give 256.
        int table = 2;
        while (table < c.colours) {
            table *= 2;
        }
        ASSERT_EQ(back.palette.size(), static_cast<size_t>(table) * 3);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), back.palette.begin()));
        // With 5 colours the palette fills 15 of 24 bytes, and the other 9 must be zero.
        EXPECT_TRUE(std::all_of(back.palette.begin() + static_cast<std::ptrdiff_t>(palette.size()),
                                back.palette.end(), [](uint8_t v) { return v == 0; }));
    }
}

TEST(GifWriter, FullTableWithoutClearStillDecodes) {
    const std::vector<uint8_t> pixels = Pixels(320, 200, 256, true);
    std::vector<uint8_t> gif = EncodeGif(320, 200, pixels.data(), Palette8(256).data(), 256);
    ASSERT_FALSE(gif.empty());
    // Swap the image data for a stream that keeps the full table.
    const size_t header = 6 + 7 + 768 + 10;
    ASSERT_EQ(gif[header - 1], 0);
    ASSERT_EQ(gif[header], 8);
    std::vector<uint8_t> lzw = EncodeGifLzw(pixels.data(), pixels.size(), 8, false);
    // Keeps the code size byte and cuts everything behind it, the trailer too, so 0x3B has to be
    // appended again below.
    gif.resize(header + 1);
    gif.insert(gif.end(), lzw.begin(), lzw.end());
    gif.push_back(0x3B);
    const GiflibPicture back = DecodeWithGiflib(gif);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.pixels, pixels);
}

TEST(GifWriter, RefusesWhatCannotBeAGif) {
    const std::vector<uint8_t> palette = Palette8(256);
    const uint8_t outOfTable[2] = {0, 4};  // 3 colours make a 4-entry table
    EXPECT_TRUE(EncodeGif(2, 1, outOfTable, palette.data(), 3).empty());
    EXPECT_TRUE(EncodeGif(1, 1, outOfTable, palette.data(), 0).empty());
    EXPECT_TRUE(EncodeGif(1, 1, outOfTable, palette.data(), 257).empty());
    // The width does not fit GIF's 16-bit field. The array has only two bytes, so the refusal must
    // come before the pixels are read.
    EXPECT_TRUE(EncodeGif(70000, 1, outOfTable, palette.data(), 2).empty());
    EXPECT_FALSE(WriteGif("/nonexistent-dir/x.gif", 1, 1, outOfTable, palette.data(), 2));
}

TEST(GifWriter, MinimumCodeSizeFollowsTheTable) {
    // The size is the number of bits the highest index needs, but at least 2: 16 colours need 4
    // bits, 17 need 5.
    const std::pair<int, int> cases[] = {{1, 2},  {2, 2},  {4, 2},  {5, 3},
                                         {16, 4}, {17, 5}, {256, 8}};
    for (auto [colours, size] : cases) {
        EXPECT_EQ(GifMinCodeSize(colours), size) << colours;
    }
}
