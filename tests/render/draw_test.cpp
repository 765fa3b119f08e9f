/*
 * Draws small hand-built scenes into a 320 x 200 off-screen frame and checks chosen pixels, the
 * whole frame or the copy presented in screen memory. The fixture brings the display up anew for
 * each test. A test then fills a TestScene and runs it through activation and the frame sequence.
 * Results are left in globals such as SortCount, RenderBuffer and ScreenMemory, so they have to be
 * read before the next frame is drawn.
 */
#include "render/draw.h"
#include "render/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "display/vbe.h"
#include "platform/pc.h"
#include "render/collect.h"
#include "render/render.h"
#include "scene_fixture.h"

namespace {

class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDisplay();
        PcPowerOn("vbe2");
        InitDisplay();
        SetScreenMode(320, 200, 8);
        // Reads the screen size and buffer as they stand now, so the mode has to be set first.
        SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
    }
    void TearDown() override { ResetDisplay(); }
    // A flat triangle around the view axis at depth z, half-width w, in one colour.
    MeshObject& AddTriangle(TestScene& s, float z, float w, uint8_t colour, uint16_t flags) {
        // Growing the outer vector moves the inner ones but leaves their texels in place, so the
        // pointers held by faces of earlier triangles stay valid.
        std::vector<uint8_t>& tex = textures_.emplace_back(65536, colour);
        MeshObject& m = s.AddMesh({{-w, -w, 0}, {w, -w, 0}, {0, w, 0}}, {{0, 1, 2}});
        // The corners lie at z 0 in the mesh; the single key at frame 0 carries them to depth z.
        s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, z}}});
        m.faces[0].normal = {0, 0, 1};
        m.faces[0].flags = static_cast<uint8_t>(flags);
        m.faces[0].texture = tex.data();
        return m;
    }
    // Without a backdrop the frame starts cleared, so a pixel that no face covers reads 0.
    void Frame(TestScene& s) {
        ActivateScene(&s.scene);
        DrawSceneFrame(0, nullptr);
    }
    uint8_t Pixel(int x, int y) { return RenderBuffer[y * ScreenWidth + x]; }
    std::vector<std::vector<uint8_t>> textures_;
};

TEST_F(DrawTest, FarFacesAreDrawnFirst) {
    // Whichever order the meshes come in, the near face covers the centre and the far one,
    // larger on screen, shows around it.
    for (bool nearFirst : {false, true}) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        if (nearFirst) {
            AddTriangle(s, 10, 1, 7, RENDER_AFFINE);
            AddTriangle(s, 20, 10, 5, RENDER_PERSPECTIVE);
        } else {
            AddTriangle(s, 20, 10, 5, RENDER_PERSPECTIVE);
            AddTriangle(s, 10, 1, 7, RENDER_AFFINE);
        }
        Frame(s);
        ASSERT_EQ(SortCount, 2u);
        // The near tip rises 1 at depth 10, a slope of 0.1, and the far one 10 at depth 20, a
        // slope of 0.5. Sixty rows above the centre only the far face is left.
        EXPECT_EQ(Pixel(160, 100), 7) << nearFirst;
        EXPECT_EQ(Pixel(160, 40), 5) << nearFirst;
        EXPECT_EQ(Pixel(2, 2), 0) << nearFirst;
    }
}

TEST_F(DrawTest, OnlyTexturedAffineOrPerspectiveFacesAreDrawn) {
    struct Case {
        uint16_t flags;
        bool textured;
        uint8_t want;
    };
    const Case cases[] = {
        {RENDER_AFFINE, true, 9},
        {RENDER_PERSPECTIVE, true, 9},
        {RENDER_AFFINE | RENDER_PERSPECTIVE, true, 9},
        {RENDER_FLARE, true, 0},
        {RENDER_TWO_SIDED, true, 0},
        {RENDER_AFFINE, false, 0},
    };
    for (const Case& c : cases) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        // Two-sided, so the back-face test cannot drop the face.
        MeshObject& m = AddTriangle(s, 10, 2, 9, c.flags | RENDER_TWO_SIDED);
        if (!c.textured) {
            m.faces[0].texture = nullptr;
        }
        Frame(s);
        // Gathered in every case, even where nothing is painted: the choice by flags and texture
        // falls in drawing, not in collection.
        EXPECT_EQ(SortCount, 1u);
        EXPECT_EQ(Pixel(160, 100), c.want) << c.flags;
    }
}

TEST_F(DrawTest, PerspectiveFlagIsTestedFirst) {
    // A steeply tilted, checkered face, where the two texture paths paint different pixels.
    std::vector<uint8_t> checker(65536);
    for (int i = 0; i < 65536; ++i) {
        // Squares of 16 x 16 texels, the row in the high byte. At i = 0x1020, row 16 and column 32
        // give 1 + 2 = 3, which is odd, so the texel is 3.
        checker[i] = static_cast<uint8_t>((((i >> 8) / 16 + (i & 255) / 16) & 1) ? 3 : 4);
    }
    auto paint = [&](uint16_t flags) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        // Depth runs from 2 at the base to 30 at the tip.
        MeshObject& m = s.AddMesh({{-4, -2, 2}, {4, -2, 2}, {0, 2, 30}}, {{0, 1, 2}});
        s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, 0}}});
        m.vertices[1].u = 255;
        m.vertices[2].v = 255;
        m.faces[0].flags = static_cast<uint8_t>(flags | RENDER_TWO_SIDED);
        m.faces[0].texture = checker.data();
        Frame(s);
        // A copy, because the next paint overwrites RenderBuffer.
        return std::vector<uint8_t>(RenderBuffer, RenderBuffer + FrameBytes);
    };
    const std::vector<uint8_t> affine = paint(RENDER_AFFINE);
    const std::vector<uint8_t> perspective = paint(RENDER_PERSPECTIVE);
    // If both paths painted alike, the comparison below would prove nothing.
    ASSERT_NE(affine, perspective);
    EXPECT_EQ(paint(RENDER_AFFINE | RENDER_PERSPECTIVE), perspective);
}

TEST_F(DrawTest, LightsAreSortedButNotDrawn) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    s.AddLight({0, 0, 5});
    Frame(s);
    EXPECT_EQ(SortCount, 1u);
    for (uint32_t i = 0; i < FrameBytes; ++i) {
        ASSERT_EQ(RenderBuffer[i], 0) << i;
    }
}

// The frame sequence starts from the backdrop or from a cleared frame, draws the faces over it
// and presents the result.
TEST_F(DrawTest, AFrameStartsFromTheBackdropOrACleanFrame) {
    std::vector<uint8_t> backdrop(FrameBytes);
    for (uint32_t i = 0; i < FrameBytes; ++i) {
        // Values run from 1 to 251, never the 0 of a cleared frame. The corner checked below,
        // index 642, holds 642 % 251 + 1 = 141.
        backdrop[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    for (const bool withBackdrop : {false, true}) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        AddTriangle(s, 10, 1, 7, RENDER_AFFINE);
        ActivateScene(&s.scene);
        std::fill(RenderBuffer, RenderBuffer + FrameBytes, 0xEE);  // last frame's leftovers
        DrawSceneFrame(0, withBackdrop ? backdrop.data() : nullptr);
        EXPECT_EQ(FrameTime, 0.0f);
        EXPECT_EQ(Pixel(160, 100), 7) << withBackdrop;
        const uint32_t corner = 2 * ScreenWidth + 2;
        EXPECT_EQ(RenderBuffer[corner], withBackdrop ? backdrop[corner] : 0) << withBackdrop;
        EXPECT_EQ(std::memcmp(ScreenMemory, RenderBuffer, FrameBytes), 0) << withBackdrop;
    }
}

TEST_F(DrawTest, EmptyFrameIsStillPresented) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    ActivateScene(&s.scene);
    // The stages are run one by one, since the full sequence would replace the pattern written
    // below with a cleared frame.
    UpdateScene();
    CollectFaces();
    EXPECT_EQ(SortCount, 0u);
    for (uint32_t i = 0; i < FrameBytes; ++i) {
        RenderBuffer[i] = static_cast<uint8_t>(i);
    }
    DrawScene();
    ASSERT_NE(ScreenMemory, nullptr);
    for (uint32_t i = 0; i < FrameBytes; ++i) {
        ASSERT_EQ(ScreenMemory[i], static_cast<uint8_t>(i)) << i;
    }
}

}  // namespace
