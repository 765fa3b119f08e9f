// Near plane, projection, screen edges and the affine emission.
#include <cmath>
#include <cstring>

#include "raster/raster.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

// Follows triangles through the stages that lead to the fillers: the cut at the near plane z = 1,
// the projection, the cut at the screen edges and, for affine faces, the conversion to whole
// pixels with a second cut at the sides. Some tests start from a camera-space face, others enter
// at a later stage with screen coordinates. Results are read from the recorded lists Emissions and
// AffineFills and from the drawn pixels. These outlive a single call, so loops clear what they
// count, and a face must be begun before a clip function is called directly.
struct Corners {
    Vertex v[3] = {};
    Face face = {};
    // Each row of p holds x, y, z, u, v, in camera space.
    Corners(const float (&p)[3][5], uint8_t* texture) {
        for (int i = 0; i < 3; ++i) {
            v[i].cameraPosition = {p[i][0], p[i][1], p[i][2]};
            v[i].u = p[i][3];
            v[i].v = p[i][4];
        }
        // The face points into this same object, so a copy of Corners would still refer to the
        // vertices of the one it was copied from.
        face.a = &v[0];
        face.b = &v[1];
        face.c = &v[2];
        face.texture = texture;
    }
};

using ClipTest = RasterTest;

TEST(NearCornerOrder, FollowsTheDecisionTable) {
    struct Case {
        float z0, z1, z2;
        int a, b, c;
    };
    // Corners come out nearest first, but ties follow no single rule: 0 goes before 2 when only
    // those two are equal, yet three equal depths give 1, 2, 0. An ordinary sort with one
    // tie-break cannot stand in for this.
    const Case cases[] = {
        {0.5f, 2.0f, 3.0f, 0, 1, 2},
        {0.5f, 3.0f, 2.0f, 0, 2, 1},
        {2.0f, 3.0f, 0.5f, 2, 0, 1},
        {2.0f, 0.5f, 3.0f, 1, 0, 2},
        {3.0f, 2.0f, 0.5f, 2, 1, 0},
        {3.0f, 0.5f, 2.0f, 1, 2, 0},
        // Ties settle the order (and with it the split diagonal).
        {1.0f, 1.0f, 1.0f, 1, 2, 0},
        {0.5f, 0.5f, 2.0f, 1, 0, 2},
        {0.5f, 2.0f, 0.5f, 0, 2, 1},
        {2.0f, 0.5f, 0.5f, 1, 2, 0},
        {0.5f, 2.0f, 2.0f, 0, 1, 2},
    };
    for (const Case& k : cases) {
        int order[3];
        NearCornerOrder(k.z0, k.z1, k.z2, order);
        EXPECT_EQ(order[0], k.a) << k.z0 << " " << k.z1 << " " << k.z2;
        EXPECT_EQ(order[1], k.b) << k.z0 << " " << k.z1 << " " << k.z2;
        EXPECT_EQ(order[2], k.c) << k.z0 << " " << k.z1 << " " << k.z2;
    }
}

TEST_F(ClipTest, ProjectsTheViewAxisToTheCentreAndKeepsReciprocalDepth) {
    for (float z : {1.0f, 4.0f, 1000.0f}) {
        ClipVertex p = {0.0f, 0.0f, z, 100.0f, 50.0f};
        ProjectVertexAffine(p);
        EXPECT_EQ(p.x, 160.0f);
        EXPECT_EQ(p.y, 100.0f);
        // The affine projection leaves u as it is; the perspective one below multiplies u and v by
        // 1 / z, giving 100 * 0.25 = 25.
        EXPECT_EQ(p.u, 100.0f);
    }
    ClipVertex p = {1.0f, 1.0f, 4.0f, 100.0f, 50.0f};
    ProjectVertexPerspective(p);
    EXPECT_EQ(p.z, 0.25f);
    EXPECT_EQ(p.u, 25.0f);
    EXPECT_EQ(p.v, 12.5f);
    EXPECT_EQ(p.x, 185.0f);  // 1 * 100 * 0.25 + 159.5 + 0.5
    // 100 - 1 * 100 * 0.25 = 75.
    EXPECT_EQ(p.y, 75.0f);   // y grows downwards
}

TEST_F(ClipTest, AllCornersOnTheNearPlaneAreDrawnUnclipped) {
    auto texture = MakeTexture(TexturePattern::Ones);
    Corners f({{0, 0, 1, 0, 0}, {0.5f, 0, 1, 10, 0}, {0, 0.5f, 1, 0, 10}}, texture.data());
    DrawAffineFace(f.face);
    // A depth of exactly 1 counts as in front here, so the face goes through whole, without a
    // split.
    ASSERT_EQ(Emissions().size(), 1u);
    for (const ClipVertex& c : Emissions()[0].corner) {
        EXPECT_EQ(c.z, 1.0f);
    }
    EXPECT_GT(DrawnCount(), 0);
}

TEST_F(ClipTest, OneCornerBehindSplitsAlongTheDiagonalDrawingTheSplitOffFirst) {
    auto texture = MakeTexture(TexturePattern::Ones);
    // Only corner 0, at depth 0.5, is behind the plane. Cutting it off leaves four sides, hence
    // two triangles.
    Corners f({{0, 0, 0.5f, 0, 0}, {0.5f, 0, 2, 30, 3}, {0, 0.5f, 3, 60, 6}}, texture.data());
    DrawAffineFace(f.face);
    ASSERT_EQ(Emissions().size(), 2u);
    const Emitted& first = Emissions()[0];
    const Emitted& second = Emissions()[1];
    EXPECT_EQ(first.level, 1);
    EXPECT_EQ(second.level, 0);
    // (slot 1, P, Q): P two thirds of the way from slot 1 to slot 0, Q on edge 0-2.
    EXPECT_EQ(first.corner[0].z, 0.5f);
    EXPECT_EQ(first.corner[1].z, 1.0f);
    EXPECT_EQ(first.corner[2].z, 1.0f);
    EXPECT_NEAR(first.corner[1].u, 10.0f, 1e-4);
    EXPECT_NEAR(first.corner[1].x, 0.5f / 3 * 100 + 160, 1e-3);
    // Q is (1 - 0.5) / (3 - 0.5) = 0.2 of the way from slot 0 to slot 2, so u = 0.2 * 60 and v =
    // 0.2 * 6.
    EXPECT_NEAR(first.corner[2].u, 12.0f, 1e-4);
    EXPECT_NEAR(first.corner[2].v, 1.2f, 1e-4);
    // Then (Q, slot 1, slot 2).
    EXPECT_EQ(std::memcmp(&second.corner[0], &first.corner[2], sizeof(ClipVertex)), 0);
    EXPECT_EQ(std::memcmp(&second.corner[1], &first.corner[0], sizeof(ClipVertex)), 0);
    EXPECT_FLOAT_EQ(second.corner[2].z, 1.0f / 3);
    // The scene's vertices are never written.
    EXPECT_EQ(f.v[0].cameraPosition.z, 0.5f);
    EXPECT_EQ(f.v[0].u, 0.0f);
}

TEST_F(ClipTest, TwoCornersBehindKeepOneTriangleWithTheNewPointsInTheirSlots) {
    auto texture = MakeTexture(TexturePattern::Ones);
    Corners f({{0, 0, 3, 0, 0}, {0.5f, 0, 0.5f, 30, 0}, {0, 0.5f, 0.25f, 60, 0}}, texture.data());
    DrawAffineFace(f.face);
    ASSERT_EQ(Emissions().size(), 1u);
    const Emitted& e = Emissions()[0];
    // The one corner in front keeps its slot and the cut points replace the other two, so the
    // corner order survives and no second triangle is needed.
    EXPECT_FLOAT_EQ(e.corner[0].z, 1.0f / 3);
    EXPECT_EQ(e.corner[1].z, 1.0f);
    EXPECT_EQ(e.corner[2].z, 1.0f);
    // t is 0.2 and slot 0 has u = 0, so u = 30 * 0.8 = 24.
    EXPECT_NEAR(e.corner[1].u, 30.0f * 2 / 2.5f, 1e-4);  // t = (1 - 0.5) / (3 - 0.5) from slot 1
}

TEST_F(ClipTest, FacesNotBeyondTheNearPlaneOrWithoutTextureDrawNothing) {
    auto texture = MakeTexture(TexturePattern::Ones);
    const float nan = std::nanf("");
    // In the first case one corner touches the plane and the others are behind it, which leaves no
    // area to draw. A NaN in the depth or in x must also end in nothing drawn, on both paths.
    const float cases[][3][5] = {
        {{0, 0, 1.0f, 0, 0}, {1, 0, 0.5f, 0, 0}, {0, 1, 0.9f, 0, 0}},
        {{0, 0, -5, 0, 0}, {1, 0, -1, 0, 0}, {0, 1, 0, 0, 0}},
        {{0, 0, nan, 0, 0}, {1, 0, 2, 0, 0}, {0, 1, 2, 0, 0}},
        {{nan, 0, 2, 0, 0}, {1, 0, 2, 0, 0}, {0, 1, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        Corners f(c, texture.data());
        DrawAffineFace(f.face);
        DrawPerspectiveFace(f.face);
    }
    Corners untextured({{0, 0, 2, 0, 0}, {1, 0, 2, 0, 0}, {0, 1, 2, 0, 0}}, nullptr);
    DrawAffineFace(untextured.face);
    DrawPerspectiveFace(untextured.face);
    EXPECT_EQ(DrawnCount(), 0);
}

// Projected triangles straight into the horizontal stage (level 1).
void ClipProjected(bool perspective, const float (&p)[3][2]) {
    ClipVertex v[3];
    for (int i = 0; i < 3; ++i) {
        // With z at 1 in each corner, u and u * w are the same number, so the affine and
        // perspective clippers can be given identical input.
        v[i] = {p[i][0], p[i][1], 1.0f, 8.0f * i, 4.0f * i};
    }
    const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
    if (perspective) {
        BeginPerspectiveFace(PerspectiveState.texture);  // a new face
        ClipTrianglePerspective(corners, 1);
    } else {
        ClipTriangleAffine(corners, 1);
    }
}

TEST_F(ClipTest, ScreenEdgeCasesEmitTheExpectedTriangles) {
    struct Case {
        float p[3][2];
        size_t triangles;
    };
    // The counts follow from the sides left after cutting: four sides make two triangles and five
    // make three. In the third case two corners on the left first leave a triangle, and the cut at
    // the right edge then makes it four-sided.
    const Case cases[] = {
        {{{-10, 20}, {100, 20}, {100, 150}}, 2},   // one corner out: C
        {{{-10, 20}, {100, 20}, {400, 150}}, 3},   // one beyond each edge: B then C
        {{{-10, 20}, {-20, 100}, {400, 150}}, 2},  // all out, two on one side: A then C
        {{{-10, -50}, {-20, 100}, {-5, 300}}, 0},  // all left, across top and bottom
        {{{10, -50}, {20, -60}, {300, -5}}, 0},    // all above
        {{{50, -50}, {20, 100}, {300, 250}}, 3},   // one beyond top, one beyond bottom
    };
    auto texture = MakeTexture(TexturePattern::Ones);
    BeginAffineFace(texture.data());
    BeginPerspectiveFace(texture.data());
    for (const Case& k : cases) {
        for (bool perspective : {false, true}) {
            // The list grows with each emission, so it has to be emptied before a count is taken.
            Emissions().clear();
            ClipProjected(perspective, k.p);
            EXPECT_EQ(Emissions().size(), k.triangles)
                << k.p[0][0] << " " << k.p[1][0] << " " << k.p[2][0] << " " << perspective;
            for (const Emitted& e : Emissions()) {
                for (const ClipVertex& c : e.corner) {
                    EXPECT_GE(c.x, 0.0f);
                    // The limits lie half a pixel inside 320 and 200, so truncation gives column
                    // 319 and row 199 at most.
                    EXPECT_LE(c.x, 319.5f);
                    EXPECT_GE(c.y, 0.0f);
                    EXPECT_LE(c.y, 199.5f);
                }
            }
        }
    }
    EXPECT_TRUE(CanariesIntact());
}

TEST_F(ClipTest, CaseCDrawsTheSplitOffBeforeTheRest) {
    auto texture = MakeTexture(TexturePattern::Ones);
    BeginAffineFace(texture.data());
    ClipProjected(false, {{-10, 20}, {100, 20}, {100, 150}});
    ASSERT_EQ(Emissions().size(), 2u);
    const Emitted& split = Emissions()[0];
    const Emitted& rest = Emissions()[1];
    // ClipProjected starts at level 1, and the split-off piece is passed on one level deeper.
    EXPECT_EQ(split.level, 2);
    EXPECT_EQ(split.corner[0].x, 0.0f);  // P on edge 0-1
    EXPECT_EQ(split.corner[0].y, 20.0f);
    EXPECT_EQ(split.corner[1].x, 0.0f);  // Q on edge 0-2
    EXPECT_EQ(split.corner[2].x, 100.0f);
    EXPECT_EQ(split.corner[2].y, 20.0f);
    EXPECT_EQ(std::memcmp(&rest.corner[0], &split.corner[1], sizeof(ClipVertex)), 0);
    EXPECT_EQ(rest.corner[2].y, 150.0f);
    // u*w and w are linear on the screen: u at Q is interpolated perspective-correctly.
    EXPECT_NEAR(split.corner[1].u, 16.0f * 10 / 110, 1e-4);
}

TEST_F(ClipTest, AffineEmissionTruncatesCornersAndRoundsTexels) {
    auto texture = MakeTexture(TexturePattern::Ones);
    BeginAffineFace(texture.data());
    struct Case {
        float x, y, u, v;
        int16_t sx, sy, su, sv;
    };
    // Screen positions are truncated; texels get 0.5 added and are then truncated toward zero. So
    // 8447.6 becomes 8448.1 and then 8448, but -3.4 becomes -2.9 and then -2, not the nearest
    // whole number. In the fourth case 32767.6 reaches 32768.1, past the 16-bit range, and turns
    // into -32768.
    const Case cases[] = {
        {319.5f, 199.5f, 8447.6f, 8447.4f, 319, 199, 8448, 8447},
        {319.7f, 0.9f, -3.4f, -3.6f, 319, 0, -2, -3},
        // Texels either side of the 16-bit range: one past it becomes the lowest value.
        {100.2f, 100.8f, 32766.6f, -32768.4f, 100, 100, 32767, -32767},
        {100.2f, 100.8f, 32767.6f, -32770.0f, 100, 100, -32768, -32768},
        {100.2f, 100.8f, 0.0f, 40000.0f, 100, 100, 0, -32768},
    };
    for (const Case& k : cases) {
        AffineFills().clear();
        // The other two corners are well inside the frame, so a single fill is expected and its
        // corner 0 is the one under test.
        ClipVertex v[3] = {{k.x, k.y, 1, k.u, k.v}, {10, 100, 1, 0, 0}, {200, 50, 1, 0, 0}};
        const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
        ClipTriangleAffine(corners, 1);
        ASSERT_EQ(AffineFills().size(), 1u);
        const ScreenVertex& s = AffineFills()[0].corner[0];
        EXPECT_EQ(s.x, k.sx);
        EXPECT_EQ(s.y, k.sy);
        EXPECT_EQ(s.u, k.su);
        EXPECT_EQ(s.v, k.sv);
        EXPECT_TRUE(Drawn(k.sx, k.sy));  // the corner's own pixel
    }
}

TEST_F(ClipTest, ExtrapolatedCornerBelowTheLastRowIsCutAtTheLastColumn) {
    auto texture = MakeTexture(TexturePattern::Ones);
    BeginAffineFace(texture.data());
    BeginPerspectiveFace(texture.data());
    // Corners 1 and 2 both lie below the limit of 199.5, so the edge between them never crosses
    // it. Cutting there extends the line instead: from 319.9 it runs 0.4 rows up at 319.9 / 0.2
    // columns a row, reaching x = 959.7.
    const float p[3][2] = {{100, 100}, {319.9f, 199.9f}, {0, 200.1f}};
    for (bool perspective : {false, true}) {
        Clear();
        Emissions().clear();
        AffineFills().clear();
        ClipProjected(perspective, p);
        ASSERT_EQ(Emissions().size(), 2u);
        for (const Emitted& e : Emissions()) {
            bool far = false;
            for (const ClipVertex& c : e.corner) {
                // The x is given some slack because dividing by a height of about 0.2 magnifies
                // float rounding; y is set to the limit itself and must be exact.
                far |= std::fabs(c.x - 959.7f) < 0.1f && c.y == 199.5f;
            }
            EXPECT_TRUE(far);  // both triangles hold the extrapolated point
        }
        if (!perspective) {
            // Two triangles went in, so at least one of them was cut again at the last column
            // before filling.
            EXPECT_GE(AffineFills().size(), 3u);
            for (const ScreenTriangle& t : AffineFills()) {
                for (const ScreenVertex& c : t.corner) {
                    EXPECT_LE(c.x, 319);
                    EXPECT_GE(c.x, 0);
                }
            }
        }
        EXPECT_TRUE(CanariesIntact());
        for (int y = 0; y < 100; ++y) {
            EXPECT_EQ(RowExtent(y).second, -1) << y;
        }
        // The cut must still reach the bottom right pixel and not stop short of it.
        EXPECT_TRUE(Drawn(319, 199));
    }
}

TEST_F(ClipTest, ReclipHorizontalFillsTheClippedShapeWithoutGaps) {
    auto texture = MakeTexture(TexturePattern::Ones);
    BeginAffineFace(texture.data());
    struct Case {
        ScreenVertex c[3];
        size_t fills;
    };
    const Case cases[] = {
        {{{-40, 10, 0, 0}, {100, 10, 0, 0}, {100, 150, 0, 0}}, 2},   // one left
        {{{-40, 10, 0, 0}, {-60, 150, 0, 0}, {100, 80, 0, 0}}, 1},   // two left
        {{{400, 10, 0, 0}, {-60, 150, 0, 0}, {100, 80, 0, 0}}, 3},   // one each side
        {{{400, 10, 0, 0}, {500, 150, 0, 0}, {-100, 80, 0, 0}}, 2},  // pair right, one left
        {{{-4, 10, 0, 0}, {-5, 150, 0, 0}, {-1, 80, 0, 0}}, 0},      // all left
    };
    for (const Case& k : cases) {
        Clear();
        AffineFills().clear();
        for (int i = 0; i < 3; ++i) {
            // ReclipHorizontal takes its input from the shared AffineTriangle, not from an
            // argument. Only the corners are set here; the texture comes from BeginAffineFace
            // above.
            AffineTriangle.corner[i] = k.c[i];
        }
        ReclipHorizontal();
        EXPECT_EQ(AffineFills().size(), k.fills);
        // Rows of the corners only, each one unbroken run; the last column is reached
        // wherever the shape crosses it.
        for (int y = 0; y < kHeight; ++y) {
            const auto [first, last] = RowExtent(y);
            // An empty row is reported with its first column greater than its last, which also
            // makes the loop below skip it.
            if (y < 10 || y > 150) {
                EXPECT_GT(first, last) << y;
            }
            for (int x = first; x <= last; ++x) {
                ASSERT_TRUE(Drawn(x, y)) << x << "," << y;
            }
        }
        // With no fills the frame must stay blank, and with fills something must show.
        EXPECT_EQ(DrawnCount() > 0, k.fills > 0);
    }
    EXPECT_TRUE(CanariesIntact());
}

}  // namespace
}  // namespace raster_test
