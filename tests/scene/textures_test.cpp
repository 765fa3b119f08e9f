// Texture binding: block order, the flare material, material lookup and the scene palette.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "content/gif_writer.h"
#include "display/display.h"
#include "picture/picture.h"
#include "platform/files.h"
#include "tests/scene/scene_test_support.h"

namespace fs = std::filesystem;

namespace {

// Writes four small GIFs to a temporary directory once per suite, then loads scenes built in
// memory with texture binding on. The tests check which texture block each material, face and
// light points to, or the message of the fatal error. SetUp points the data root at the directory
// and sets one byte per pixel before each test, and TearDown puts the pixel size back to 0.
class SceneTextures : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // One directory per process: ctest runs these tests in parallel processes.
        dir_ = fs::temp_directory_path() /
               ("druml_scene_textures." + std::to_string(static_cast<long>(getpid())));
        fs::create_directories(dir_ / "textures");
        // Each picture is one colour index; its palette's entry 1 is (4 * n, 0, 0).
        const char* names[] = {"flare.gif", "a.gif", "b.gif", "c.gif"};
        for (int n = 0; n < 4; ++n) {
            // The fill is 1 for flare.gif, 2 for a.gif, 3 for b.gif and 4 for c.gif, so a single
            // texel tells which picture was loaded.
            std::vector<uint8_t> pixels(256 * 256, static_cast<uint8_t>(n + 1));
            std::vector<uint8_t> palette(16 * 3, 0);
            // GIF palettes hold 8-bit components, and loading is expected to quarter them: c.gif
            // has n = 3, stores 4 * 4 * 4 = 64 and is read back as 16.
            palette[3] = static_cast<uint8_t>(4 * (n + 1) * 4);
            ASSERT_TRUE(WriteGif((dir_ / "textures" / names[n]).string(), 256, 256, pixels.data(),
                                 palette.data(), 16));
        }
        InitAlignedPool();
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void SetUp() override {
        SetDataRoot(dir_.string());
        BytesPerPixel = 1;
    }
    void TearDown() override { BytesPerPixel = 0; }
    static fs::path dir_;
};
fs::path SceneTextures::dir_;

// An empty result means the load succeeded, so comparing with "" asserts that no fatal error came
// up.
std::string FatalOf(const std::vector<uint8_t>& bytes) {
    try {
        LoadBytes(bytes, true);
    } catch (const SceneFatal& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(SceneTextures, FlareFirstThenMaterialsInFileOrder) {
    tds::Scene s;
    // The map name B.GIF differs in case from b.gif on disk and must still find it.
    s.materials = {{"Brick", "a.gif"}, {"stone", "B.GIF"}, {"wood", "c.gif"}};
    s.meshes = {tds::Quad("wall", "brick"), tds::Quad("floor", "wood"), tds::Quad("none")};
    s.lights = {"sun", "moon"};
    Scene* scene = LoadBytes(tds::Build(s), true);
    ASSERT_NE(scene->flareMaterial, nullptr);
    EXPECT_STREQ(scene->flareMaterial->name, "Quelbarnitus");
    EXPECT_STREQ(scene->flareMaterial->mapFile, "flare.gif");
    uint8_t* flare = scene->flareMaterial->texture;
    // A 256 x 256 picture at one byte per pixel fills 0x10000 bytes, so aligned blocks have their
    // low 16 address bits zero.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(flare) & 0xFFFF, 0u);
    Material* m = scene->materials;
    for (int i = 1; i <= 3; ++i, m = m->next) {
        ASSERT_NE(m, nullptr);
        // The flare takes block 0, so a.gif (i = 1) lies 0x10000 bytes after it and holds the
        // value 2.
        EXPECT_EQ(m->texture, flare + i * 0x10000) << m->name;
        EXPECT_EQ(m->texture[0], i + 1);
        EXPECT_EQ(m->texture[65535], i + 1);
    }
    EXPECT_EQ(flare[123], 1);
    for (SceneNode* n : NodesOf(scene, NODE_LIGHT)) {
        EXPECT_EQ(static_cast<Light*>(n->object)->face.texture, flare);
    }
    // "brick" is no material (names match exactly): the first one stands in.
    EXPECT_EQ(MeshNamed(scene, "wall")->faces[1].texture, scene->materials->texture);
    EXPECT_EQ(MeshNamed(scene, "floor")->faces[0].texture, scene->materials->next->next->texture);
    EXPECT_EQ(MeshNamed(scene, "none")->faces[0].texture, scene->materials->texture);
    // The palette of the last picture loaded: c.gif's.
    EXPECT_EQ(scene->palette[3], 16);
    EXPECT_EQ(PicturePalette[3], 16);
}

TEST_F(SceneTextures, MaterialsWithoutPicturesAndScenesWithoutMaterials) {
    tds::Scene s;
    s.materials = {{"plain", ""}, {"tex", "a.gif"}};
    s.meshes = {tds::Quad("box", "plain")};
    Scene* scene = LoadBytes(tds::Build(s), true);
    // This scene has no lights and expects no flare material, so the blocks start with the first
    // material.
    EXPECT_EQ(scene->flareMaterial, nullptr);
    uint8_t* blank = scene->materials->texture;
    ASSERT_NE(blank, nullptr);
    // A material without a picture still owns a whole block, filled with zeros, and its faces
    // point there.
    EXPECT_EQ(blank[0], 0);
    EXPECT_EQ(blank[65535], 0);
    EXPECT_EQ(scene->materials->next->texture, blank + 0x10000);
    EXPECT_EQ(MeshNamed(scene, "box")->faces[0].texture, blank);

    EXPECT_EQ(FatalOf(tds::BuildMeshes({tds::Quad("box")})), "No Material Defined for : box");
    // Dummies and empty meshes need no material.
    EXPECT_EQ(FatalOf(tds::BuildMeshes({})), "");
}

TEST_F(SceneTextures, MapNamesStayInsideTheDataDirectory) {
    tds::Scene s;
    s.meshes = {tds::Quad("box")};
    s.materials = {{"up", "..\\textures\\a.gif"}};
    // Followed literally, this path would reach the a.gif that the suite wrote, so the error shows
    // that the name is refused and not that the file is absent.
    EXPECT_EQ(FatalOf(tds::Build(s)), "Unable to load file : TEXTURES\\..\\textures\\a.gif");
    // 60 letters and ".gif" make 64 characters, which must be rejected as too long.
    s.materials = {{"long", std::string(60, 'x') + ".gif"}};
    EXPECT_EQ(FatalOf(tds::Build(s)),
              "Texture file name too long : " + std::string(60, 'x') + ".gif");
}
