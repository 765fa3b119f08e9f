// Independent readers take every file of the pack, and the pack keeps the show's limits.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>
#include <xmp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "content/pack.h"
#include "driver/running_order.h"

namespace fs = std::filesystem;

namespace {

// Writes the content pack once into a per-process temporary directory and loads its files with
// giflib, lib3ds, libxmp and libopenmpt. ReadGif, ReadScene and OrderStarts reduce a file to plain
// numbers and record reader failures as they go; the tests then hold those numbers against fixed
// limits or against the running order. Scenes refer to textures by file name, so the scene test
// goes back through ReadGif for the maps it finds.
const char* const kScenes[] = {"cred", "bah", "bah2", "dog", "bird"};
// Used twice: to find the 320 x 200 pictures and to leave them out of the directory walk. A
// picture missing here would be held to the 256 x 256 of a texture.
const char* const kPictures[] = {"badgrobb", "log",    "open",   "credits",
                                 "grobb3",   "grobb1", "grobb2", "killer"};

// The tests only read the pack, so one copy serves the whole suite; the path is static because
// suite set-up has no fixture object.
class PackReaders : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("druml-pack-readers-" + std::to_string(getpid()));
        std::string error;
        ASSERT_TRUE(content::WritePack(root_.string(), error)) << error;
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    static std::string Path(const std::string& rel) { return (root_ / rel).string(); }
    static fs::path root_;
};
fs::path PackReaders::root_;

struct GifInfo {
    int width = 0, height = 0;
    std::vector<uint8_t> table;  // 768 bytes
};

// Uses EXPECT because ASSERT needs a void function. A file that cannot be opened gives zero sizes
// and an empty table, so the caller's size checks fail too.
GifInfo ReadGif(const std::string& path) {
    GifInfo info;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << path;
    if (!gif) {
        return info;
    }
    // Decodes the whole file; the image count and saved images read below are filled in by this
    // call.
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path;
    EXPECT_EQ(gif->ImageCount, 1) << path;
    EXPECT_NE(gif->SColorMap, nullptr) << path;
    EXPECT_FALSE(gif->ImageCount > 0 && gif->SavedImages[0].ImageDesc.Interlace) << path;
    if (gif->ImageCount > 0 && gif->SColorMap) {
        info.width = gif->SavedImages[0].ImageDesc.Width;
        info.height = gif->SavedImages[0].ImageDesc.Height;
        // A colour map shorter than 256 entries leaves the table under 768 bytes, which the
        // picture test rejects.
        for (int i = 0; i < gif->SColorMap->ColorCount && i < 256; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            info.table.insert(info.table.end(), {c.Red, c.Green, c.Blue});
        }
    }
    DGifCloseFile(gif, &error);
    return info;
}

TEST_F(PackReaders, GiflibDecodesEveryPictureAndTexture) {
    for (const char* name : kPictures) {
        GifInfo g = ReadGif(Path(std::string("textures/") + name + ".gif"));
        EXPECT_EQ(g.width, 320) << name;
        EXPECT_EQ(g.height, 200) << name;
        ASSERT_EQ(g.table.size(), 768u) << name;
        // Every entry survives the reader's shift to 6 bits and back exactly.
        for (uint8_t v : g.table) {
            // The low two bits must repeat the top two: 130 gives 128 | 2 = 130 and passes, while
            // 128 also gives 130 and fails.
            EXPECT_EQ(v, static_cast<uint8_t>(((v >> 2) << 2) | (v >> 6))) << name;
        }
    }
    for (const auto& e : fs::directory_iterator(root_ / "textures")) {
        std::string stem = e.path().stem().string();
        bool picture = false;
        for (const char* p : kPictures) {
            picture = picture || stem == p;
        }
        if (!picture) {
            GifInfo g = ReadGif(e.path().string());
            EXPECT_EQ(g.width, 256) << stem;
            EXPECT_EQ(g.height, 256) << stem;
        }
    }
}

struct SceneCounts {
    int meshes = 0, faces = 0, lights = 0, cameras = 0, materials = 0, nodes = 0;
    std::set<std::string> mapFiles;
};

// Walks siblings in the loop and children by recursion, so the depth of the calls is that of the
// hierarchy; a null list adds nothing.
void CountNodes(Lib3dsNode* n, SceneCounts& c) {
    for (; n; n = n->next) {
        ++c.nodes;
        CountNodes(n->childs, c);
    }
}

SceneCounts ReadScene(const std::string& path) {
    SceneCounts c;
    Lib3dsFile* f = lib3ds_file_load(path.c_str());
    EXPECT_NE(f, nullptr) << path;
    if (!f) {
        return c;
    }
    for (Lib3dsMesh* m = f->meshes; m; m = m->next) {
        ++c.meshes;
        c.faces += static_cast<int>(m->faces);
        // One texture coordinate for each vertex, so a face's vertex indices serve for both.
        EXPECT_EQ(m->texels, m->points) << m->name;
        for (unsigned i = 0; i < m->faces; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_LT(m->faceL[i].points[k], m->points) << m->name;
            }
        }
    }
    for (Lib3dsLight* l = f->lights; l; l = l->next) {
        ++c.lights;
    }
    for (Lib3dsCamera* k = f->cameras; k; k = k->next) {
        ++c.cameras;
    }
    for (Lib3dsMaterial* m = f->materials; m; m = m->next) {
        ++c.materials;
        // The set keeps a map shared by several materials once. A material without a map adds an
        // empty name, which then fails the scene test's width check.
        c.mapFiles.insert(m->texture1_map.name);
    }
    CountNodes(f->nodes, c);
    lib3ds_file_free(f);
    return c;
}

TEST_F(PackReaders, Lib3dsReadsEveryScene) {
    int blocks = 0;
    for (const char* s : kScenes) {
        SceneCounts c = ReadScene(Path(std::string("scenes/") + s + ".3ds"));
        SCOPED_TRACE(s);
        EXPECT_EQ(c.cameras, 1);
        EXPECT_GT(c.meshes, 0);
        EXPECT_GT(c.nodes, c.meshes);  // dummies, cameras and targets have nodes too
        // Drawable faces: every mesh not hidden for good, plus one per light.
        EXPECT_GE(c.faces, 300);
        EXPECT_LE(c.faces + c.lights, 6000);
        // Summed over all the scenes before the limit is tested: one for each material and one
        // more for a scene with lights, however many. Five materials and two lights count 6.
        blocks += c.materials + (c.lights > 0 ? 1 : 0);
        // Every map file exists, and all of a scene's textures share one palette (the scene
        // shows them in the colours of the last one loaded).
        std::vector<uint8_t> palette;
        for (const std::string& map : c.mapFiles) {
            GifInfo g = ReadGif(Path("textures/" + map));
            EXPECT_EQ(g.width, 256) << map;
            // The first map with a readable table becomes the reference for the rest; an
            // unreadable one leaves it empty for the next.
            if (palette.empty()) {
                palette = g.table;
            }
            EXPECT_TRUE(g.table == palette) << map << " has a palette of its own";
        }
        if (std::string(s) == "cred") {
            EXPECT_TRUE(ReadGif(Path("textures/credits.gif")).table == palette)
                << "the credits backdrop must be drawn in scene 1's palette";
        }
    }
    EXPECT_LE(blocks, 50);
    // Checked by name, since the loop above looks only at maps that materials mention.
    EXPECT_TRUE(fs::exists(root_ / "textures/flare.gif"));
}

// Seconds at which each order of the module starts, as libxmp plays it.
std::vector<double> OrderStarts(const std::string& path, double& total, int& channels,
                                double& rowSeconds) {
    std::vector<double> starts;
    xmp_context x = xmp_create_context();
    EXPECT_EQ(xmp_load_module(x, const_cast<char*>(path.c_str())), 0);
    xmp_module_info mi;
    xmp_get_module_info(x, &mi);
    channels = mi.mod->chn;
    // A tick lasts 2.5 / bpm seconds and a row takes spd ticks: speed 6 at 125 bpm gives 0.12 s.
    // These are the module's initial values.
    rowSeconds = mi.mod->spd * 2.5 / mi.mod->bpm;
    // Only the timing is used, so a low mono rate is enough.
    EXPECT_EQ(xmp_start_player(x, 8000, XMP_FORMAT_MONO), 0);
    xmp_frame_info fi;
    int last = -1;
    while (xmp_play_frame(x) == 0) {
        xmp_get_frame_info(x, &fi);
        // Leaves before the total is updated, so a repeat of the module does not lengthen it.
        if (fi.loop_count > 0) {
            break;
        }
        if (fi.pos != last) {
            // The time is in milliseconds at the frame's end and the frame length in microseconds:
            // 5020 ms less 20000 us gives a start at 5.0 s.
            starts.push_back(fi.time / 1000.0 - fi.frame_time / 1e6);
            last = fi.pos;
        }
        total = fi.time / 1000.0;
    }
    xmp_end_player(x);
    xmp_release_module(x);
    xmp_free_context(x);
    return starts;
}

TEST_F(PackReaders, MusicEndsWithTheShowAndFollowsIt) {
    double total = 0, row = 0;
    int channels = 0;
    std::vector<double> starts = OrderStarts(Path("music/try6.s3m"), total, channels, row);
    // The module ends with the show's running order (its last row repeats silently).
    const double show = RunningOrderSeconds();
    EXPECT_GE(total, show);
    EXPECT_LE(total, show + 0.5);
    EXPECT_GE(channels, 8);
    ASSERT_GT(row, 0);
    for (int cue : content::ShowCueSeconds()) {
        // With no starts at all this stays huge and the check fails. Otherwise one row is the
        // tolerance: at 0.12 s a row, a cue at 30 accepts 30.05 but not 30.2.
        double nearest = 1e9;
        for (double s : starts) {
            nearest = std::min(nearest, std::fabs(s - cue));
        }
        EXPECT_LE(nearest, row) << "no section starts near " << cue << " s";
    }
}

// The soundtrack's sections change where the show's parts end.
TEST(ShowCues, AreTheEndsOfTheRunningOrdersParts) {
    std::vector<int> ends;
    for (const RunningOrderPart& part : kShowParts) {
        // Drops any fraction, so a part ending at 42.9 would need a cue of 42. Comparing whole
        // vectors also checks the number and order of the cues.
        ends.push_back(static_cast<int>(part.endSeconds));
    }
    EXPECT_EQ(content::ShowCueSeconds(), ends);
}

TEST_F(PackReaders, LibopenmptLoadsTheModule) {
    std::ifstream in(Path("music/try6.s3m"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openmpt_module* m = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    // Allows half a second either way, whereas the libxmp test does not let the music end before
    // the show.
    EXPECT_NEAR(openmpt_module_get_duration_seconds(m), RunningOrderSeconds(), 0.5);
    EXPECT_GE(openmpt_module_get_num_channels(m), 8);
    EXPECT_EQ(openmpt_module_get_num_samples(m), 11);
    openmpt_module_destroy(m);
}

}  // namespace
