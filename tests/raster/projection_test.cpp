// The draw pass's projection: each vertex once a frame, to the bit what the clipper's own
// projection makes of a copied corner, and faces drawn from the stamps as the single-face
// entries draw them.
#include "raster/projection.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace raster_test {
namespace {

class ProjectionTest : public RasterTest {
  protected:
    size_t ExpectDrawPassPaintsTheSame(const float (&corners)[3][3], uint8_t flags,
                                       uint8_t* texture);
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Vertex MakeVertex(float x, float y, float z, float u, float v) {
    Vertex vertex = {};
    vertex.cameraPosition = {x, y, z};
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

TEST_F(ProjectionTest, PassMatchesTheClipperProjectionAndClassesEachVertex) {
    const float nan = std::nanf("");
    struct Case {
        float x, y, z;
        bool projected, inside;
        uint64_t outcodes;  // left 1, top 2, right 4, bottom 8
    };
    // With factors of 128 a point at depth 1 lands at (160 + 128 x, 100 - 128 y).
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, true, true, 0},
        {0.37f, -0.21f, 3.3f, true, true, 0},
        {-1.25f, 0.0f, 1.0f, true, true, 0},        // x = 0: the first column is inside
        {-1.2500001f, 0.0f, 1.0f, true, false, 1},  // just left of it
        {1.249999f, 0.0f, 1.0f, true, true, 0},     // just short of x = 320
        {1.25f, 0.0f, 1.0f, true, false, 4},        // x = 320: beyond the last column
        {0.0f, 0.78125f, 1.0f, true, true, 0},      // y = 0
        {0.0f, -0.78125f, 1.0f, true, false, 8},    // y = 200
        {-5.0f, 5.0f, 1.0f, true, false, 1 | 2},
        {5.0f, -5.0f, 1.0f, true, false, 4 | 8},
        {1e30f, -1e30f, 1.0f, true, false, 4 | 8},
        {3.0f, 1.0f, kMax, true, true, 0},   // w rounds to a denormal float
        {kMax, 0.0f, 1.0f, true, false, 4},  // x overflows the float it is rounded to
        {1.0f, 1.0f, kInf, true, true, 0},   // w = 0: the centre
        {kInf, 0.0f, kInf, true, false, 0},  // inf * 0 is NaN: inside nothing, beyond nothing
        {nan, 0.0f, 2.0f, true, false, 0},
        {0.0f, nan, 2.0f, true, false, 0},
        {0.0f, 0.0f, 0.999999f, false, false, 0},  // short of the near plane
        {0.0f, 0.0f, -2.0f, false, false, 0},
        {0.0f, 0.0f, nan, false, false, 0},
    };
    BeginFrame(128.0f, 128.0f);
    const uint64_t keys[2] = {context_.projection.key[0], context_.projection.key[1]};
    for (bool perspective : {false, true}) {
        for (const Case& c : cases) {
            Vertex vertex = MakeVertex(c.x, c.y, c.z, 37.25f, -201.5f);
            ProjectVertices(&vertex, 1, perspective);
            const uint64_t stamp = vertex.screenStamp;
            EXPECT_EQ(stamp & ~kScreenFindings, keys[perspective]);
            EXPECT_EQ((stamp & kScreenProjected) != 0, c.projected) << c.x << " " << c.y;
            EXPECT_EQ((stamp & kScreenInside) != 0, c.inside) << c.x << " " << c.y;
            EXPECT_EQ((stamp & kScreenOutcodes) >> kScreenOutcodeShift, c.outcodes)
                << c.x << " " << c.y;
            if (!c.projected) {
                continue;
            }
            ClipVertex want = {c.x, c.y, c.z, 37.25f, -201.5f};
            if (perspective) {
                ProjectVertexPerspective(want);
            } else {
                ProjectVertexAffine(want);
            }
            const ClipVertex& got = vertex.screen;
            const bool nanX = std::isnan(want.x), nanY = std::isnan(want.y);
            EXPECT_TRUE(nanX ? std::isnan(got.x) : SameBits(got.x, want.x)) << c.x << " " << c.y;
            EXPECT_TRUE(nanY ? std::isnan(got.y) : SameBits(got.y, want.y)) << c.x << " " << c.y;
            EXPECT_TRUE(SameBits(got.z, want.z)) << c.z;
            EXPECT_TRUE(SameBits(got.u, want.u)) << c.z;
            EXPECT_TRUE(SameBits(got.v, want.v)) << c.z;
        }
    }
}

TEST_F(ProjectionTest, PassIsExactForAnyFactorsAndCentre) {
    // A walk over odd factors, centres and points, bit for bit against the clipper's projection.
    const float factors[][2] = {{386.27f, 289.7f}, {-200.0f, 1.0f}, {50000.0f, -0.001f}};
    const float centres[][2] = {{159.5f, 99.5f}, {-3.25f, 1e6f}};
    const float savedX = ScreenCentreX, savedY = ScreenCentreY;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
    };
    for (const auto& f : factors) {
        for (const auto& c : centres) {
            ScreenCentreX = c[0];
            ScreenCentreY = c[1];
            BeginFrame(f[0], f[1]);
            for (int i = 0; i < 2000; ++i) {
                const float x = (next() - 0.5f) * 40.0f, y = (next() - 0.5f) * 40.0f;
                const float z = 1.0f + next() * next() * 500.0f;
                const float u = next() * 300.0f - 20.0f, v = next() * 300.0f - 20.0f;
                for (bool perspective : {false, true}) {
                    Vertex vertex = MakeVertex(x, y, z, u, v);
                    ProjectVertices(&vertex, 1, perspective);
                    ClipVertex want = {x, y, z, u, v};
                    perspective ? ProjectVertexPerspective(want) : ProjectVertexAffine(want);
                    ASSERT_EQ(std::memcmp(&vertex.screen, &want, sizeof want), 0)
                        << x << " " << y << " " << z << " " << perspective;
                }
            }
        }
    }
    ScreenCentreX = savedX;
    ScreenCentreY = savedY;
}

// A face whose vertices belong to the fixture: its corners in camera space.
struct TestFace {
    Vertex v[3];
    Face face = {};
    TestFace(const float (&p)[3][3], uint8_t flags, uint8_t* texture) {
        for (int i = 0; i < 3; ++i) {
            v[i] = MakeVertex(p[i][0], p[i][1], p[i][2], 40.0f * i + 3.0f, 70.0f * (i % 2) + 5.0f);
        }
        face.a = &v[0];
        face.b = &v[1];
        face.c = &v[2];
        face.flags = flags;
        face.texture = texture;
    }
};

// Draws the face by the single-face entry and by the draw pass (projected for either path) and
// expects the same emissions and pixels. Returns how many triangles the single-face entry
// emitted.
size_t ProjectionTest::ExpectDrawPassPaintsTheSame(const float (&corners)[3][3], uint8_t flags,
                                                   uint8_t* texture) {
    size_t emitted = 0;
    for (bool passPerspective : {false, true}) {
        TestFace f(corners, flags, texture);
        Clear();
        Emissions().clear();
        (flags == RENDER_AFFINE ? DrawAffineFace : DrawPerspectiveFace)(f.face);
        const std::vector<Emitted> want = Emissions();
        const std::vector<uint8_t> wantPixels(frame_, frame_ + kFrameBytes);

        Clear();
        Emissions().clear();
        BeginFrame();
        ProjectVertices(f.v, 3, passPerspective);
        Face* const list[1] = {&f.face};
        DrawProjectedFaces(list, 1);
        const auto where = [&] {
            std::string text;
            for (const auto& corner : corners) {
                text += std::to_string(corner[0]) + "," + std::to_string(corner[1]) + "," +
                        std::to_string(corner[2]) + " ";
            }
            return text + "flags " + std::to_string(flags) + " pass " +
                   std::to_string(passPerspective);
        };
        EXPECT_EQ(Emissions().size(), want.size()) << where();
        for (size_t i = 0; i < std::min(want.size(), Emissions().size()); ++i) {
            EXPECT_EQ(std::memcmp(&Emissions()[i], &want[i], sizeof want[i]), 0) << i << where();
        }
        EXPECT_TRUE(std::equal(wantPixels.begin(), wantPixels.end(), frame_)) << where();
        emitted = want.size();
    }
    return emitted;
}

TEST_F(ProjectionTest, DrawPassPaintsWhatTheSingleFaceEntriesPaint) {
    auto texture = MakeTexture(TexturePattern::Column);
    const float nan = std::nanf("");
    // Inside; across one edge and two; around the whole frame; wholly beyond each edge; beyond
    // two edges but not one (its corners left, above and below-right: it covers the frame);
    // across the near plane; behind it; with a NaN.
    const float faces[][3][3] = {
        {{-0.5f, -0.4f, 2.0f}, {0.6f, -0.3f, 2.5f}, {0.1f, 0.7f, 3.0f}},
        {{-2.5f, -0.4f, 2.0f}, {0.6f, -0.3f, 2.5f}, {0.1f, 0.7f, 3.0f}},
        {{-2.5f, -0.4f, 1.0f}, {2.6f, -1.3f, 1.5f}, {0.1f, 1.7f, 1.0f}},
        {{-90.0f, -90.0f, 1.0f}, {90.0f, -90.0f, 1.0f}, {0.0f, 90.0f, 1.0f}},
        {{-3.0f, 0.1f, 1.0f}, {-2.0f, 0.5f, 1.0f}, {-2.5f, -0.5f, 1.0f}},
        {{3.0f, 0.1f, 1.0f}, {2.0f, 0.5f, 1.0f}, {2.5f, -0.5f, 1.0f}},
        {{0.1f, 3.0f, 1.0f}, {0.5f, 2.0f, 1.0f}, {-0.5f, 2.5f, 1.0f}},
        {{0.1f, -3.0f, 1.0f}, {0.5f, -2.0f, 1.0f}, {-0.5f, -2.5f, 1.0f}},
        {{-30.0f, 0.0f, 1.0f}, {0.0f, 30.0f, 1.0f}, {30.0f, -30.0f, 1.0f}},
        {{-0.5f, -0.4f, 0.5f}, {0.6f, -0.3f, 2.5f}, {0.1f, 0.7f, 3.0f}},
        {{-0.5f, -0.4f, 0.5f}, {0.6f, -0.3f, 0.2f}, {0.1f, 0.7f, 3.0f}},
        {{-0.5f, -0.4f, -2.0f}, {0.6f, -0.3f, -2.5f}, {0.1f, 0.7f, -3.0f}},
        {{nan, -0.4f, 2.0f}, {0.6f, -0.3f, 2.5f}, {0.1f, 0.7f, 3.0f}},
        {{-0.5f, -0.4f, 2.0f}, {0.6f, nan, 2.5f}, {0.1f, 0.7f, 3.0f}},
        // Cut by the near plane and beside the frame: wholly right; wholly left with a corner on
        // the plane; right at the plane but a corner beyond it inside; crossing the plane on the
        // left of the frame and ending right of it; huge, infinite and NaN corners behind it.
        {{4.0f, 0.0f, 0.5f}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, 3.0f}},
        {{-4.0f, 0.0f, 0.5f}, {-7.0f, 0.2f, 1.0f}, {-8.0f, -0.3f, 3.0f}},
        {{2.0f, 0.0f, 0.5f}, {2.5f, 0.2f, 2.0f}, {3.0f, -0.3f, 3.0f}},
        {{-4.0f, 0.0f, 0.5f}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, 3.0f}},
        {{kMax, 0.0f, 0.5f}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, 3.0f}},
        {{kInf, 0.0f, -kInf}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, 3.0f}},
        {{4.0f, 0.0f, -kInf}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, kInf}},
        {{nan, 0.0f, 0.5f}, {7.0f, 0.2f, 2.0f}, {8.0f, -0.3f, 3.0f}},
    };
    for (const auto& corners : faces) {
        for (uint8_t flags : {RENDER_AFFINE, RENDER_PERSPECTIVE}) {
            // The pass projects for one path; a face on the other path projects for itself.
            ExpectDrawPassPaintsTheSame(corners, flags, texture.data());
        }
    }
    EXPECT_TRUE(CanariesIntact());
}

// Faces wholly below or above the frame with a corner in its last half column: the side stage
// cuts at width - 0.5, extrapolates from that corner and carries a new corner's row into the
// frame, so the stages draw a sliver that the pass must draw too. At w = 1 with scales of 1 a
// corner (x, y) lands on column x + 160 and row 100 - y.
TEST_F(ProjectionTest, FacesBeyondTheTopOrBottomWithACornerInTheLastHalfColumnDrawAsTheStagesDraw) {
    auto texture = MakeTexture(TexturePattern::Column);
    BeginFrame(1.0f, 1.0f);
    // Columns 319.99, 400 and 330 at rows 200.01, 260 and 300; the same mirrored above the top.
    const float faces[2][3][3] = {
        {{159.99f, -100.01f, 1.0f}, {240.0f, -160.0f, 1.0f}, {170.0f, -200.0f, 1.0f}},
        {{159.99f, 100.01f, 1.0f}, {240.0f, 160.0f, 1.0f}, {170.0f, 200.0f, 1.0f}},
    };
    for (const auto& corners : faces) {
        for (uint8_t flags : {RENDER_AFFINE, RENDER_PERSPECTIVE}) {
            EXPECT_GT(ExpectDrawPassPaintsTheSame(corners, flags, texture.data()), 0u);
        }
    }
    // A face the fuzzer found: corners near 1e12 above the frame.
    BeginFrame(386.27f, 386.27f);
    const float found[3][3] = {{1.8899831e-38f, 3647769411584.0f, 3647791431680.0f},
                               {3647791431680.0f, 7.055942e+37f, 314155008.0f},
                               {3647791431680.0f, 3647793528832.0f, 8818729680896.0f}};
    for (uint8_t flags : {RENDER_AFFINE, RENDER_PERSPECTIVE}) {
        ExpectDrawPassPaintsTheSame(found, flags, texture.data());
    }
    EXPECT_TRUE(CanariesIntact());
}

// Faces across the near plane with corners on a grid that puts many of them, and of the points
// where their edges cross the plane, exactly on a side edge or one float either side of it.
TEST_F(ProjectionTest, FacesAcrossTheNearPlaneBesideTheFrameDrawAsTheStagesDraw) {
    auto texture = MakeTexture(TexturePattern::Column);
    // Columns x * 128 * w + 160: on the plane the edges are x = -1.25 and 1.25, at z = 2 -2.5
    // and 2.5.
    BeginFrame(128.0f, context_.projScaleY);
    const float edges[] = {1.25f, 2.5f, 5.0f};
    std::vector<float> columns;
    for (float e : edges) {
        for (float x : {e, -e}) {
            columns.insert(columns.end(), {x, std::nextafter(x, -kInf), std::nextafter(x, kInf)});
        }
    }
    for (int k = -24; k <= 24; ++k) {
        columns.push_back(0.5f * static_cast<float>(k));
    }
    const float depths[] = {
        -kInf, 0.25f, 0.5f, std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f),
        2.0f,  4.0f};
    const float rows[] = {-2.0f, -0.3f, 0.0f, 0.4f, 2.0f};
    const float hostile[] = {std::nanf(""), kInf, -kInf, kMax, -kMax};
    std::mt19937 random(13);
    const auto pick = [&](const auto& values) {
        return values[std::uniform_int_distribution<size_t>(0, std::size(values) - 1)(random)];
    };
    int dropped = 0;
    for (int n = 0; n < 1500; ++n) {
        float corners[3][3];
        for (auto& corner : corners) {
            corner[0] = pick(columns);
            corner[1] = pick(rows);
            corner[2] = pick(depths);
        }
        if (n % 16 == 0) {
            corners[n % 3][n % 2] = pick(hostile);
        }
        for (uint8_t flags : {RENDER_AFFINE, RENDER_PERSPECTIVE}) {
            const bool cut =
                !(corners[0][2] >= 1.0f && corners[1][2] >= 1.0f && corners[2][2] >= 1.0f);
            const size_t emitted = ExpectDrawPassPaintsTheSame(corners, flags, texture.data());
            dropped += cut && emitted == 0;
        }
        if (HasFailure()) {
            break;
        }
    }
    // The grid must reach the faces the stages drop whole.
    EXPECT_GT(dropped, 300);
    EXPECT_TRUE(CanariesIntact());
}

TEST_F(ProjectionTest, RecordsOfAnEarlierFrameAreNotReused) {
    auto texture = MakeTexture(TexturePattern::Ones);
    TestFace f({{-0.5f, -0.4f, 2.0f}, {0.6f, -0.3f, 2.0f}, {0.1f, 0.7f, 2.0f}}, RENDER_AFFINE,
               texture.data());
    Face* const list[1] = {&f.face};
    BeginFrame();
    ProjectVertices(f.v, 3, false);
    DrawProjectedFaces(list, 1);
    ASSERT_EQ(Emissions().size(), 1u);
    // The next frame moves the face off to the right; nothing projects it before the draw.
    for (Vertex& v : f.v) {
        v.cameraPosition.x += 1.0f;
    }
    BeginFrame();
    DrawProjectedFaces(list, 1);
    ASSERT_EQ(Emissions().size(), 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Emissions()[1].corner[i].x, Emissions()[0].corner[i].x + 50.0f) << i;
    }
}

TEST_F(ProjectionTest, UntexturedAndUnflaggedFacesAreSkipped) {
    auto texture = MakeTexture(TexturePattern::Ones);
    const float inside[3][3] = {{-0.5f, -0.4f, 2.0f}, {0.6f, -0.3f, 2.0f}, {0.1f, 0.7f, 2.0f}};
    TestFace untextured(inside, RENDER_AFFINE, nullptr);
    TestFace flare(inside, RENDER_FLARE, texture.data());
    TestFace twoSided(inside, RENDER_TWO_SIDED, texture.data());
    Face* const list[3] = {&untextured.face, &flare.face, &twoSided.face};
    BeginFrame();
    DrawProjectedFaces(list, 3);
    EXPECT_TRUE(Emissions().empty());
    EXPECT_EQ(DrawnCount(), 0);
}

}  // namespace
}  // namespace raster_test
