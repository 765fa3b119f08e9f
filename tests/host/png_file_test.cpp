// The indexed PNG writer, read back with libpng.
#include "host/png_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/png_read.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(IndexedPng, KeepsIndicesAndExpandsTheDacPalette) {
    const std::string dir = testing::TempDir();
    const std::string path = dir + "/druml_png_test_" + std::to_string(::getpid()) + ".png";
    uint8_t dac[768];
    // The values run through 0 to 63 twelve times, so each 6-bit level occurs in the palette.
    for (int i = 0; i < 768; ++i) {
        dac[i] = static_cast<uint8_t>(i % 64);
    }
    // 3 x 2 with a pitch of 5: the padding bytes must not show.
    const uint8_t pixels[10] = {0, 1, 255, 9, 9, 7, 128, 63, 9, 9};
    // Rows start at pixels[0] and pixels[5]; the 9s at 3, 4, 8 and 9 are padding, which leaves 0,
    // 1, 255 and 7, 128, 63.
    ASSERT_TRUE(WriteIndexedPng(path, 3, 2, 5, pixels, dac));
    const ReadPng r = ReadPngFile(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    EXPECT_EQ(r.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(r.bitDepth, 8);
    EXPECT_EQ(r.pixels, (std::vector<uint8_t>{0, 1, 255, 7, 128, 63}));
    ASSERT_EQ(r.palette.size(), 768u);
    for (int i = 0; i < 768; ++i) {
        // Six bits become eight by repeating the top two at the bottom: 32 gives 128 | 2 = 130,
        // and 63 gives 252 | 3 = 255, where a plain shift would stop at 252.
        ASSERT_EQ(r.palette[i], ((dac[i] << 2) | (dac[i] >> 4))) << i;
    }
    EXPECT_EQ(r.palette[63], 255);  // 63 is full intensity

    const std::string again = dir + "/druml_png_test_again_" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(WriteIndexedPng(again, 3, 2, 5, pixels, dac));
    // The same input must give the same bytes, so nothing that varies between calls, such as a
    // time, may enter the file.
    EXPECT_EQ(Slurp(path), Slurp(again));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    std::remove(path.c_str());
    std::remove(again.c_str());
}

TEST(IndexedPng, RefusesUnwritableOrEmptyPictures) {
    uint8_t dac[768] = {};
    const uint8_t pixel = 0;
    EXPECT_FALSE(WriteIndexedPng("/nonexistent-dir/a.png", 1, 1, 1, &pixel, dac));
    const std::string path =
        testing::TempDir() + "/druml_png_empty_" + std::to_string(::getpid()) + ".png";
    // Width 0 has no pixels to store, and the call must return false rather than write an empty
    // picture.
    EXPECT_FALSE(WriteIndexedPng(path, 0, 1, 1, &pixel, dac));
    // With a pitch of 1 a row of 2 would reach past the single byte passed in.
    EXPECT_FALSE(WriteIndexedPng(path, 2, 1, 1, &pixel, dac));  // pitch below width
    // Checked after both refusals, which share this path, so neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}
