// The WAV file's header states what the file holds at every moment, not only once closed: a
// recording killed part-way still plays what reached the disk.
#include "platform/machine_wav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t At32(const std::string& bytes, size_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(WavWriterTest, TheHeaderStatesTheSamplesInTheFileWhileItIsWritten) {
    const fs::path dir = fs::path(testing::TempDir()) / ("druml_wav_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "audio.wav";
    std::vector<int16_t> samples(2 * 1000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i * 37);
    }
    {
        WavWriter wav;
        ASSERT_TRUE(wav.Open(path.string(), 44100, 2));
        // A header at once, stating nothing yet.
        std::string bytes = Slurp(path);
        ASSERT_EQ(bytes.size(), 44u);
        EXPECT_EQ(At32(bytes, 40), 0u);
        // Written a frame's slice at a time: each time the file grows, its header follows.
        int grown = 0;
        for (int k = 0; k < 1000 && grown < 2; ++k) {
            const size_t before = bytes.size();
            wav.Write(samples.data(), 1000);
            bytes = Slurp(path);
            ASSERT_EQ(At32(bytes, 40), bytes.size() - 44) << k;
            ASSERT_EQ(At32(bytes, 4), bytes.size() - 8) << k;
            grown += bytes.size() != before;
        }
        EXPECT_EQ(grown, 2);
        EXPECT_TRUE(wav.Close());
    }
    const std::string bytes = Slurp(path);
    EXPECT_EQ(At32(bytes, 40), bytes.size() - 44);
    EXPECT_TRUE(IsWavWriterHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  bytes.size(), 44100, 2));
    EXPECT_FALSE(IsWavWriterHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   bytes.size() - 1, 44100, 2));  // states more than is there
    EXPECT_FALSE(IsWavWriterHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   bytes.size(), 22050, 2));
    // A new file only: never one already there, nor through a link.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    WavWriter again;
    EXPECT_FALSE(again.OpenNew(fd, "audio.wav", 44100, 2));
    fs::create_symlink(dir / "elsewhere.wav", dir / "link.wav");
    EXPECT_FALSE(again.OpenNew(fd, "link.wav", 44100, 2));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.wav"));
    EXPECT_TRUE(again.OpenNew(fd, "new.wav", 44100, 2));
    close(fd);
    fs::remove_all(dir);
}

}  // namespace
