// Whatever the input, nothing is written outside the frame or outside the rows a triangle
// spans; a NaN corner position is never drawn.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "raster/raster.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

using GuardTest = RasterTest;

// Coordinates from a mix of ordinary, edge-hugging, huge, tiny and non-finite values.
float Hostile(std::mt19937& rng, float ordinary) {
    // The frame is 320 by 200, so 319.99 and 199.99 truncate to its last column and row while 320
    // and 200 are the first positions outside. 65535.9 and -32768.5 lie beyond the unsigned and
    // signed 16-bit ranges.
    static const float specials[] = {
        0.0f,
        -0.0f,
        1.0f,
        0.999999f,
        1.000001f,
        199.5f,
        199.99f,
        200.0f,
        319.5f,
        319.99f,
        320.0f,
        -0.5f,
        1e-30f,
        -1e-30f,
        1e30f,
        -1e30f,
        3.4e38f,
        -3.4e38f,
        65535.9f,
        -32768.5f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(),
    };
    // Of ten equally likely kinds, 0 to 4 give an ordinary value, 5 to 7 a special one and 8 or 9
    // a wide one up to a million either way.
    std::uniform_int_distribution<int> kind(0, 9);
    const int k = kind(rng);
    if (k < 5) {
        return std::uniform_real_distribution<float>(-ordinary, ordinary)(rng);
    }
    if (k < 8) {
        return specials[std::uniform_int_distribution<size_t>(0, std::size(specials) - 1)(rng)];
    }
    return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
}

// Each face goes through projection, clipping and filling on both paths in turn. The fixed seed
// makes the face number in a failure message enough to find the same input again.
TEST_F(GuardTest, HostileFacesOnBothPathsStayInsideTheFrame) {
    auto texture = MakeTexture(TexturePattern::Column);
    ObserveEmission = nullptr;
    ObserveAffineFill = nullptr;
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        Vertex v[3] = {};
        for (Vertex& p : v) {
            p.cameraPosition = {Hostile(rng, 4.0f), Hostile(rng, 4.0f), Hostile(rng, 6.0f)};
            p.u = Hostile(rng, 600.0f);
            p.v = Hostile(rng, 600.0f);
        }
        if (i % 7 == 0) {
            // Copying the whole vertex makes two corners equal in position and texture
            // coordinates, so the triangle has no area.
            v[1] = v[0];  // degenerate
        }
        // The scale steps through 160, 260, 360, 460 and 560, and every eleventh face gets 1e30,
        // where a coordinate of 1e30 gives a product far past the float range.
        const float scale = i % 11 == 0 ? 1e30f : 160.0f + static_cast<float>(i % 5) * 100.0f;
        BeginFrame(scale, scale * 0.8f);
        Face face = {};
        face.a = &v[0];
        face.b = &v[1];
        face.c = &v[2];
        face.texture = texture.data();
        DrawAffineFace(face);
        DrawPerspectiveFace(face);
        ASSERT_TRUE(CanariesIntact()) << "face " << i;
    }
}

// The corners here are already screen positions and go straight to the clippers, so the per-face
// state has to be set up first by the two Begin calls.
TEST_F(GuardTest, HostileScreenTrianglesWriteOnlyTheirRows) {
    auto texture = MakeTexture(TexturePattern::Column);
    BeginAffineFace(texture.data());
    BeginPerspectiveFace(texture.data());
    ObserveEmission = nullptr;
    ObserveAffineFill = nullptr;
    std::mt19937 rng(99);
    for (int i = 0; i < 1500; ++i) {
        ClipVertex v[3];
        for (ClipVertex& p : v) {
            // The offsets move the ordinary range to the middle of the frame: x runs from -340 to
            // 660 and y from -200 to 400. Infinities and NaNs pass through the addition unchanged.
            p = {Hostile(rng, 500.0f) + 160.0f, Hostile(rng, 300.0f) + 100.0f, Hostile(rng, 1.0f),
                 Hostile(rng, 300.0f), Hostile(rng, 300.0f)};
        }
        const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
        bool nanPosition = false;
        float top = std::numeric_limits<float>::infinity();
        float bottom = -top;
        for (const ClipVertex& p : v) {
            // Only x and y count as position; a NaN in z, u or v leaves the triangle free to draw,
            // and its rows are still checked.
            nanPosition |= std::isnan(p.x) || std::isnan(p.y);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        for (bool perspective : {false, true}) {
            Clear();
            if (perspective) {
                BeginPerspectiveFace(PerspectiveState.texture);  // a new face
                ClipTrianglePerspective(corners, 1);
            } else {
                ClipTriangleAffine(corners, 1);
            }
            ASSERT_TRUE(CanariesIntact()) << "triangle " << i;
            if (nanPosition) {
                ASSERT_EQ(DrawnCount(), 0) << "triangle " << i;
                // With a NaN corner top and bottom do not describe the triangle, so the row check
                // is skipped.
                continue;
            }
            // Clamping comes before the cast because converting an out-of-range float to int is
            // undefined. A top of 57.8 gives row 57, -3 gives 0 and 1e30 gives 199. A triangle
            // wholly above the frame gets rows 0 to 0, and one wholly below gets 199 to 199, so
            // that one edge row is tolerated.
            const int firstRow = top < 0.0f ? 0 : static_cast<int>(std::min(top, 199.0f));
            const int lastRow = bottom >= 200.0f ? 199 : static_cast<int>(std::max(bottom, 0.0f));
            for (int y = 0; y < kHeight; ++y) {
                if (y < firstRow || y > lastRow) {
                    ASSERT_EQ(RowExtent(y).second, -1)
                        << "triangle " << i << " row " << y << " perspective " << perspective
                        << " corners " << v[0].x << "," << v[0].y << " " << v[1].x << "," << v[1].y
                        << " " << v[2].x << "," << v[2].y;
                }
            }
        }
    }
}

// The affine filler's integer corners anywhere in the 16-bit range, most of them near the
// frame's edges: those outside draw nothing; those inside draw within their columns and rows,
// which the filler ensures without a test per row.
TEST_F(GuardTest, AffineCornersAnywhereStayInsideTheirBounds) {
    auto texture = MakeTexture(TexturePattern::Ones);
    std::mt19937 rng(7);
    // Four equally likely choices: the whole 16-bit range, the low edge, the high edge and the
    // interior. For a size of 320 the high edge gives 318 to 321, two values inside and two
    // outside. All results fit int16_t, so the casts below lose nothing.
    const auto coordinate = [&](int size) {
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
                return std::uniform_int_distribution<int>(-32768, 32767)(rng);
            case 1:
                return std::uniform_int_distribution<int>(-2, 1)(rng);
            case 2:
                return std::uniform_int_distribution<int>(size - 2, size + 1)(rng);
            default:
                return std::uniform_int_distribution<int>(0, size - 1)(rng);
        }
    };
    for (int i = 0; i < 4000; ++i) {
        ScreenTriangle t{texture.data(), {}};
        int left = kWidth, right = -1, top = kHeight, bottom = -1;
        bool inside = true;
        for (ScreenVertex& c : t.corner) {
            c = {static_cast<int16_t>(coordinate(kWidth)),
                 static_cast<int16_t>(coordinate(kHeight)), static_cast<int16_t>(coordinate(256)),
                 static_cast<int16_t>(coordinate(256))};
            // One corner outside is enough to clear this, and the whole triangle must then draw
            // nothing rather than be clipped. Texture coordinates may leave 0 to 255 without
            // affecting it.
            inside &= c.x >= 0 && c.x < kWidth && c.y >= 0 && c.y < kHeight;
            left = std::min<int>(left, c.x);
            right = std::max<int>(right, c.x);
            top = std::min<int>(top, c.y);
            bottom = std::max<int>(bottom, c.y);
        }
        Clear();
        FillAffine(t);
        ASSERT_TRUE(CanariesIntact()) << "triangle " << i;
        if (!inside) {
            ASSERT_EQ(DrawnCount(), 0) << "triangle " << i;
            continue;
        }
        for (int y = 0; y < kHeight; ++y) {
            const auto [first, last] = RowExtent(y);
            // An empty row is accepted even between top and bottom; the test limits where pixels
            // may land, not which must be drawn.
            if (last < 0) {
                continue;
            }
            ASSERT_TRUE(y >= top && y <= bottom && first >= left && last <= right)
                << "triangle " << i << " row " << y << ": " << first << ".." << last;
        }
    }
}

}  // namespace
}  // namespace raster_test
