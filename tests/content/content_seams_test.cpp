// Seams: frames of every scene drawn by the demo's renderer with each texture region in a flat
// colour of its own, once with the scenes' own texels and once with every face's texels moved
// to the middle of its region. Pixels that differ took a texel from a neighbouring region.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "content/scenes.h"
#include "tests/support/png_read.h"

namespace fs = std::filesystem;

namespace {

struct SceneFrames {
    const char* file;
    int lastFrame;
};
const SceneFrames kScenes[] = {
    {"cred", 600}, {"bah", 840}, {"bah2", 900}, {"dog", 240}, {"bird", 240}};
constexpr int kMoments = 24;

void WriteVariant(const fs::path& root, content::TextureVariant variant) {
    for (const content::PackFile& f : content::BuildScenes(variant)) {
        fs::path target = root / f.path;
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()),
                  static_cast<std::streamsize>(f.bytes.size()));
        ASSERT_TRUE(out.good()) << target;
    }
}

ReadPng Render(const fs::path& root, const std::string& scene, int frame, const fs::path& png) {
    std::string cmd = std::string(DRUML_TOOL_EXE) + " render 'scenes\\" + scene + ".3ds' --frame " +
                      std::to_string(frame) + " --out " + png.string() + " --data " +
                      root.string() + " >/dev/null 2>&1";
    int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd;
    return ReadPngFile(png.string());
}

class PackSeams : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = fs::path(::testing::TempDir()) / ("druml_seams_" + std::to_string(::getpid()));
        WriteVariant(root_ / "mask", content::TextureVariant::kRegionMask);
        WriteVariant(root_ / "truth", content::TextureVariant::kRegionTruth);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    static fs::path root_;
};
fs::path PackSeams::root_;

TEST_F(PackSeams, NoFaceTakesATexelOfAnotherRegion) {
    for (const SceneFrames& s : kScenes) {
        long foreign = 0, pixels = 0;
        for (int k = 0; k < kMoments; ++k) {
            // Odd frame numbers too: not only the keys' frames.
            int frame = s.lastFrame * k / (kMoments - 1) - (k == kMoments - 1 ? 1 : 0) + k % 2;
            ReadPng mask = Render(root_ / "mask", s.file, frame, root_ / "mask.png");
            ReadPng truth = Render(root_ / "truth", s.file, frame, root_ / "truth.png");
            ASSERT_TRUE(mask.ok && truth.ok) << s.file << " frame " << frame;
            ASSERT_EQ(mask.pixels.size(), truth.pixels.size());
            for (size_t i = 0; i < mask.pixels.size(); ++i) {
                foreign += mask.pixels[i] != truth.pixels[i];
            }
            pixels += static_cast<long>(mask.pixels.size());
        }
        std::printf("seams %-5s %ld of %ld pixels (%.4f %%)\n", s.file, foreign, pixels,
                    100.0 * static_cast<double>(foreign) / static_cast<double>(pixels));
        // Not one: a face seen edge on strays by a single pixel column, but a seam along a row
        // of faces is the same fault seen face on.
        EXPECT_EQ(foreign, 0) << s.file;
    }
}

}  // namespace
