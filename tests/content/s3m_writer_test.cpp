// The module writer's layout, checked byte by byte where players are lenient.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "content/s3m_writer.h"

namespace {

using content::S3mCell;
using content::S3mPattern;

// Single cells are packed with PackS3mPattern and compared with hand-written bytes, then a whole
// module goes through WriteS3m and its pointers are followed to the sample and pattern blocks. The
// second test relies on the first, because it uses PackS3mPattern's output as the expected pattern
// data. Get16 reads the little-endian fields and does no bounds check, so sizes are asserted
// before most of the reads.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

TEST(S3mWriter, PacksOnlyTheFieldsACellHas) {
    struct Case {
        const char* what;
        int channel;
        S3mCell cell;
        std::vector<uint8_t> bytes;  // row 0's group, before its end byte
    };
    // The first byte of a group is the channel plus flags: 0x20 for note and instrument, 0x40 for
    // volume, 0x80 for command and parameter. All three on channel 2 give 0xE2. A note cut still
    // carries its instrument byte, 0, because the two share a flag.
    const Case cases[] = {
        {"everything", 2, {0x45, 3, 40, content::kCmdVibrato, 0x34}, {0xE2, 0x45, 3, 40, 8, 0x34}},
        {"volume only", 5, {content::kS3mNoNote, 0, 20, 0, 0}, {0x45, 20}},
        {"note cut", 0, {content::kS3mNoteCut, 0, content::kS3mNoValue, 0, 0}, {0x20, 254, 0}},
        {"break",
         9,
         {content::kS3mNoNote, 0, content::kS3mNoValue, content::kCmdBreak, 0},
         {0x89, 3, 0}},
        {"loud volume is clamped", 1, {content::kS3mNoNote, 0, 99, 0, 0}, {0x41, 64}},
    };
    for (const Case& c : cases) {
        S3mPattern p(10);
        p.At(0, c.channel) = c.cell;
        std::vector<uint8_t> packed = content::PackS3mPattern(p);
        // Room for the length, which counts its own two bytes. The volume-only case has 2 + 2 + 64
        // = 68 bytes, so it starts with 68, 0.
        std::vector<uint8_t> expected = {0, 0};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.insert(expected.end(), 64, 0);  // row ends
        expected[0] = static_cast<uint8_t>(expected.size());
        expected[1] = static_cast<uint8_t>(expected.size() >> 8);
        EXPECT_EQ(packed, expected) << c.what;
    }
}

TEST(S3mWriter, ParapointersReachTheirBlocks) {
    content::S3mModule m;
    m.initialSpeed = 6;
    m.initialTempo = 120;
    m.channelSettings = {0, 8, 1};
    m.orders = {0, 1, 0};
    m.patterns = {S3mPattern(3), S3mPattern(3)};
    // Makes the two patterns pack differently, so that swapped pattern pointers would show.
    m.patterns[1].At(63, 2).note = 0x40;
    content::S3mSample s;
    s.name = "test";
    s.data = {1, 2, 3, 4, 5};
    s.loopStart = 1;
    s.loopEnd = 5;
    m.samples = {s, s};
    std::vector<uint8_t> f = content::WriteS3m(m);

    ASSERT_GE(f.size(), 0x60u);
    EXPECT_EQ(std::memcmp(&f[0x2C], "SCRM", 4), 0);
    EXPECT_EQ(f[0x31], 6);
    EXPECT_EQ(f[0x32], 120);
    const uint32_t orders = Get16(f, 0x20);
    EXPECT_EQ(orders % 2, 0u);
    EXPECT_EQ(f[0x60 + 3], 255) << "the order list ends with 255";
    // The pointer tables follow the order list directly, two bytes per entry. With an order count
    // of 4 the instruments' table is at 0x64 and the patterns' at 0x68.
    const size_t insPtr = 0x60 + orders, patPtr = insPtr + 2 * 2;
    for (int i = 0; i < 2; ++i) {
        size_t at = Get16(f, insPtr + 2 * static_cast<size_t>(i)) * 16;
        ASSERT_LT(at + 80, f.size());
        EXPECT_EQ(f[at], 1);
        EXPECT_EQ(std::memcmp(&f[at + 0x4C], "SCRS", 4), 0);
        EXPECT_EQ(f[at + 0x1F], 1) << "looped";
        // Sample data has a 24-bit pointer in units of 16 bytes, with its high byte stored ahead
        // of the low word.
        size_t data = ((f[at + 0x0D] << 16) | Get16(f, at + 0x0E)) * 16;
        ASSERT_LE(data + 5, f.size());
        EXPECT_EQ(f[data], 1);
        EXPECT_EQ(f[data + 4], 5);
    }
    for (int p = 0; p < 2; ++p) {
        size_t at = Get16(f, patPtr + 2 * static_cast<size_t>(p)) * 16;
        std::vector<uint8_t> packed = content::PackS3mPattern(m.patterns[static_cast<size_t>(p)]);
        ASSERT_LE(at + packed.size(), f.size());
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), f.begin() + static_cast<long>(at)));
    }
}

}  // namespace
