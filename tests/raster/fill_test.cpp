// The affine and perspective span fillers.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/cpu.h"
#include "raster/fill_common.h"
#include "raster/raster.h"
#include "raster_fixture.h"

namespace raster_test {
namespace {

using FillTest = RasterTest;

void FillAffineCorners(uint8_t* texture, const ScreenVertex (&c)[3]) {
    ScreenTriangle t;
    t.texture = texture;
    for (int i = 0; i < 3; ++i) {
        t.corner[i] = c[i];
    }
    FillAffine(t);
}

// The same triangle through the perspective set-up, corners at pixel centres, w = 1.
void FillPerspectiveCorners(uint8_t* texture, const ScreenVertex (&c)[3]) {
    ClipVertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = {c[i].x + 0.5f, c[i].y + 0.5f, 1.0f, static_cast<float>(c[i].u),
                static_cast<float>(c[i].v)};
    }
    const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
    BeginPerspectiveFace(texture);
    SetupPerspective(corners);
}

// Rows and their column extents, for triangles whose shape both fillers share.
TEST_F(FillTest, FlatTopFlatBottomAndGeneralShapes) {
    auto texture = MakeTexture(TexturePattern::Ones);
    struct Case {
        ScreenVertex c[3];
        int rows[3][3];  // y, first, last of sample rows off half columns
        int total;
    };
    const Case cases[] = {
        {{{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}}, {{0, 0, 10}, {5, 0, 5}, {10, 0, 0}}, 66},
        {{{5, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, 0, 0}}, {{0, 5, 5}, {2, 4, 6}, {10, 0, 10}}, 66},
        // Corners in any order; long edge on the right, then on the left.
        {{{0, 20, 0, 0}, {40, 0, 0, 0}, {60, 40, 0, 0}},
         {{0, 40, 40}, {20, 0, 50}, {40, 60, 60}},
         0},
        {{{60, 20, 0, 0}, {20, 0, 0, 0}, {0, 40, 0, 0}},
         {{0, 20, 20}, {20, 10, 60}, {40, 0, 0}},
         0},
    };
    for (bool perspective : {false, true}) {
        for (const Case& k : cases) {
            Clear();
            if (perspective) {
                FillPerspectiveCorners(texture.data(), k.c);
            } else {
                FillAffineCorners(texture.data(), k.c);
            }
            for (const auto& r : k.rows) {
                EXPECT_EQ(RowExtent(r[0]), std::make_pair(r[1], r[2]))
                    << "row " << r[0] << " perspective " << perspective;
            }
            // Edges through half columns round differently: the perspective path steps them
            // with a float reciprocal of the row count.
            if (k.total > 0 && !perspective) {
                EXPECT_EQ(DrawnCount(), k.total);
            }
            int lastRow = 0;
            for (const ScreenVertex& c : k.c) {
                lastRow = std::max<int>(lastRow, c.y);
            }
            EXPECT_EQ(RowExtent(lastRow + 1).second, -1);
        }
    }
}

TEST_F(FillTest, DegenerateTrianglesDrawNothing) {
    auto texture = MakeTexture(TexturePattern::Ones);
    const ScreenVertex cases[][3] = {
        {{0, 5, 0, 0}, {50, 5, 0, 0}, {100, 5, 0, 0}},  // one row
        {{7, 7, 0, 0}, {7, 7, 0, 0}, {40, 60, 0, 0}},   // two corners on one pixel
    };
    for (const auto& c : cases) {
        FillAffineCorners(texture.data(), c);
        FillPerspectiveCorners(texture.data(), c);
    }
    EXPECT_EQ(DrawnCount(), 0);
}

// Screen corners whose row or column is NaN or beyond 32 bits truncate to INT32_MIN, as the
// conversion helper does: such a row sorts first and the triangle is refused; such a column
// leaves a triangle whose rows are cut to the frame.
TEST_F(FillTest, PerspectiveCornersBeyondThirtyTwoBits) {
    auto texture = MakeTexture(TexturePattern::Ones);
    const float nan = std::nanf("");
    struct Case {
        ClipVertex bad;
        bool drawsInRows;  // rows 10 to 60, else nothing at all
    };
    const Case cases[] = {
        {{20.5f, nan, 1, 0, 0}, false},   {{20.5f, 3e9f, 1, 0, 0}, false},
        {{20.5f, -3e9f, 1, 0, 0}, false}, {{nan, 60.5f, 1, 0, 0}, true},
        {{-3e9f, 60.5f, 1, 0, 0}, true},  {{3e9f, 60.5f, 1, 0, 0}, true},
    };
    for (const Case& k : cases) {
        Clear();
        const ClipVertex a = {30.5f, 10.5f, 1, 0, 0}, b = {200.5f, 35.5f, 1, 0, 0};
        const ClipVertex* const corners[3] = {&a, &b, &k.bad};
        BeginPerspectiveFace(texture.data());
        SetupPerspective(corners);
        EXPECT_TRUE(CanariesIntact());
        if (!k.drawsInRows) {
            EXPECT_EQ(DrawnCount(), 0) << k.bad.x << " " << k.bad.y;
            continue;
        }
        EXPECT_GT(DrawnCount(), 0) << k.bad.x;
        for (int y = 0; y < kHeight; ++y) {
            if (y < 10 || y > 60) {
                EXPECT_EQ(RowExtent(y).second, -1) << k.bad.x << " row " << y;
            }
        }
    }
}

TEST_F(FillTest, SliverRowsDrawAtLeastOnePixel) {
    auto texture = MakeTexture(TexturePattern::Ones);
    FillAffineCorners(texture.data(), {{100, 0, 0, 0}, {101, 100, 0, 0}, {100, 199, 0, 0}});
    for (int y = 0; y < kHeight; ++y) {
        const auto [first, last] = RowExtent(y);
        EXPECT_LE(first, last) << y;
        EXPECT_GE(first, 100);
        EXPECT_LE(last, 101);
    }
}

TEST_F(FillTest, AffineTexelsWrapAndZeroIsDrawn) {
    auto columns = MakeTexture(TexturePattern::Column);
    // u = 8192 everywhere: column 0 (value 0) all over, whatever v does.
    FillAffineCorners(columns.data(), {{10, 10, 8192, 0}, {60, 10, 8192, 90}, {10, 60, 8192, 200}});
    EXPECT_EQ(DrawnCount(), 51 * 52 / 2);
    for (int x = 10; x <= 60; ++x) {
        EXPECT_EQ(At(x, 10), 0);
    }
    // One texel per pixel from 250: the span crosses 255.9 and continues at column 0.
    Clear();
    FillAffineCorners(columns.data(), {{0, 0, 250, 0}, {12, 0, 262, 0}, {0, 12, 250, 0}});
    for (int x = 0; x <= 12; ++x) {
        EXPECT_EQ(At(x, 0), (250 + x) & 255) << x;
    }
    // Rows step along the left edge: v from 0 to 12 over 12 rows, texel row = v.
    auto rows = MakeTexture(TexturePattern::Row);
    Clear();
    FillAffineCorners(rows.data(), {{0, 0, 0, 0}, {12, 0, 0, 0}, {0, 12, 0, 12}});
    for (int y = 0; y <= 12; ++y) {
        EXPECT_EQ(At(0, y), y) << y;
    }
}

// The affine filler written plainly: corners sorted by swaps, integer divisions, each row's
// walk started afresh and clamped to the frame. The filler must give its pixels exactly.
void PlainFillAffine(uint8_t* frame, const uint8_t* texture, const ScreenVertex (&in)[3]) {
    ScreenVertex p[3] = {in[0], in[1], in[2]};
    const auto before = [](const ScreenVertex& a, const ScreenVertex& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    };
    for (const auto& [i, j] : {std::pair{0, 1}, {0, 2}, {1, 2}}) {
        if (before(p[j], p[i])) {
            std::swap(p[i], p[j]);
        }
    }
    const auto same = [](const ScreenVertex& a, const ScreenVertex& b) {
        return a.x == b.x && a.y == b.y;
    };
    for (const ScreenVertex& c : p) {
        if (c.x < 0 || c.x >= kWidth || c.y < 0 || c.y >= kHeight) {
            return;
        }
    }
    if (same(p[0], p[1]) || same(p[1], p[2]) || p[0].y == p[2].y) {
        return;
    }
    const auto slope = [](int32_t d, int32_t rows) { return rows != 0 ? d * 65536 / rows : 0; };
    const auto diff = [](int16_t to, int16_t from) {
        return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(to - from)));
    };
    const auto edge = [&](int16_t from, int16_t to, int32_t rows) {
        return static_cast<uint16_t>(slope(diff(to, from), rows) >> 8);
    };
    const int32_t dy01 = p[1].y - p[0].y, dy02 = p[2].y - p[0].y, dy12 = p[2].y - p[1].y;
    const int32_t dx01 = p[1].x - p[0].x, dx02 = p[2].x - p[0].x;
    const int32_t s01 = slope(dx01, dy01), s02 = slope(dx02, dy02),
                  s12 = slope(p[2].x - p[1].x, dy12);
    const int32_t det = dx02 * dy01 - dx01 * dy02;
    const auto gradient = [&](int32_t d01, int32_t d02) {
        return static_cast<uint16_t>(
            det == 0 ? 0 : std::nearbyint((d02 * dy01 - d01 * dy02) * 256.0 / det));
    };
    const uint16_t dudx = gradient(diff(p[1].u, p[0].u), diff(p[2].u, p[0].u));
    const uint16_t dvdx = gradient(diff(p[1].v, p[0].v), diff(p[2].v, p[0].v));
    struct Phase {
        int32_t leftStep, du, dv, widthStep, rows;
    } phase[2];
    int32_t width = 0;
    if (dy01 == 0 || s01 >= s02) {
        const int32_t du = edge(p[0].u, p[2].u, dy02), dv = edge(p[0].v, p[2].v, dy02);
        phase[0] = {s02, du, dv, s01 - s02, dy01};
        phase[1] = {s02, du, dv, s12 - s02, dy12 + 1};
        width = dy01 == 0 ? dx01 * 65536 : 0;
    } else {
        phase[0] = {s01, edge(p[0].u, p[1].u, dy01), edge(p[0].v, p[1].v, dy01), s02 - s01, dy01};
        phase[1] = {s12, edge(p[1].u, p[2].u, dy12), edge(p[1].v, p[2].v, dy12), s02 - s12,
                    dy12 + 1};
    }
    int32_t left = p[0].x * 65536 + 32768, y = p[0].y;
    uint32_t span = static_cast<uint32_t>(width) + 1;
    uint16_t u = static_cast<uint16_t>(((p[0].u & 0xFF) << 8) | 0x80);
    uint16_t v = static_cast<uint16_t>(((p[0].v & 0xFF) << 8) | 0x80);
    for (const Phase& ph : phase) {
        for (int32_t r = 0; r < ph.rows; ++r, ++y) {
            const int32_t reach = static_cast<int32_t>((left & 0xFFFF) + span);
            const int32_t n = reach < 65536 ? 1 : (reach >> 16) + 1;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t x = (left >> 16) + k;
                const uint16_t tu = static_cast<uint16_t>(u + k * dudx);
                const uint16_t tv = static_cast<uint16_t>(v + k * dvdx);
                if (x >= 0 && x < kWidth) {
                    frame[y * kWidth + x] = texture[(tv & 0xFF00) | (tu >> 8)];
                }
            }
            left += ph.leftStep;
            span += static_cast<uint32_t>(ph.widthStep);
            u = static_cast<uint16_t>(u + ph.du);
            v = static_cast<uint16_t>(v + ph.dv);
        }
    }
}

// Shapes at the frame's edges and corners, one-pixel rows, slivers, rows either side of the long
// walk's length, texture coordinates that wrap, corners just outside the frame, then random
// triangles: every pixel as the plain filler gives it, through both entries (the one for
// corners known to lie in the frame only where they do).
TEST_F(FillTest, AffineFillerMatchesThePlainFiller) {
    const std::vector<uint8_t> texture = MakeRasterTexture(
        [](int c, int r) { return static_cast<uint8_t>((c * 7 + r * 13) % 251); });
    std::vector<std::array<ScreenVertex, 3>> cases = {
        {{{0, 0, 0, 0}, {319, 0, 255, 0}, {0, 199, 0, 255}}},
        {{{319, 199, 0, 0}, {0, 199, 300, 20}, {319, 0, -40, 700}}},
        {{{160, 0, 0, 0}, {0, 100, 32767, -32768}, {319, 199, -32768, 32767}}},
        {{{5, 5, 10, 10}, {6, 6, 20, 20}, {5, 7, 30, 5}}},            // one pixel a row
        {{{100, 50, 0, 0}, {101, 51, 5000, 0}, {102, 52, 0, 9000}}},  // collinear
        {{{300, 10, 0, 0}, {319, 10, 90, 0}, {310, 11, 0, 90}}},      // flat top, two rows
        {{{10, 10, 0, 0}, {0, 30, 0, 0}, {40, 30, 0, 0}}},            // flat bottom
        {{{0, 0, 8, 8}, {319, 1, 2000, 8}, {1, 199, 8, 2000}}},       // long thin spans
        {{{318, 3, 0, 0}, {319, 190, 256, 0}, {317, 199, 0, 256}}},   // sliver at the right
        {{{100, 20, 0, 0}, {160, 20, 900, 40}, {100, 80, 30, 700}}},  // rows of 61 down to 1
        {{{0, 100, 5, 5}, {319, 101, 70, 3000}, {0, 102, 900, 9}}},   // three whole rows
        {{{-1, 10, 0, 0}, {30, 10, 0, 0}, {10, 40, 0, 0}}},           // outside: nothing drawn
        {{{10, 10, 0, 0}, {320, 10, 0, 0}, {10, 40, 0, 0}}},
        {{{10, -1, 0, 0}, {30, 10, 0, 0}, {10, 40, 0, 0}}},
        {{{10, 10, 0, 0}, {30, 10, 0, 0}, {10, 200, 0, 0}}},
        // Rows of every length from 16 down to 1 and up again, ending at the last column, the
        // first column and in the last row.
        {{{304, 184, 0, 0}, {319, 184, 4000, 300}, {319, 199, 70, 9000}}},
        {{{0, 184, 0, 0}, {15, 184, 4000, 300}, {0, 199, 70, 9000}}},
        {{{319, 184, 0, 0}, {304, 199, 4000, 300}, {319, 199, 70, 9000}}},
        {{{0, 184, 0, 0}, {0, 199, 4000, 300}, {15, 199, 70, 9000}}},
        {{{319, 170, 50, 0}, {290, 185, -900, 300}, {319, 199, 70, 9000}}},
    };
    uint32_t seed = 12345;
    const auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>((seed >> 8) % range);
    };
    for (int i = 0; i < 3000; ++i) {
        std::array<ScreenVertex, 3> c;
        // Small triangles like the show's, and large ones; texels near and far apart.
        const int16_t size = i % 3 == 0 ? 320 : 12, x0 = next(320), y0 = next(200);
        for (ScreenVertex& v : c) {
            v.x = static_cast<int16_t>(std::clamp(x0 + next(size) - size / 2, 0, 319));
            v.y = static_cast<int16_t>(std::clamp(y0 + next(size) - size / 2, 0, 199));
            v.u = static_cast<int16_t>(next(i % 2 == 0 ? 600 : 65535) - 300);
            v.v = static_cast<int16_t>(next(i % 2 == 0 ? 600 : 65535) - 300);
        }
        cases.push_back(c);
    }
    std::vector<uint8_t> expected(kFrameBytes);
    for (const auto& c : cases) {
        const ScreenVertex corners[3] = {c[0], c[1], c[2]};
        std::fill(expected.begin(), expected.end(), kBlank);
        PlainFillAffine(expected.data(), texture.data(), corners);
        const bool inFrame = std::all_of(c.begin(), c.end(), [](const ScreenVertex& v) {
            return v.x >= 0 && v.x < kWidth && v.y >= 0 && v.y < kHeight;
        });
        for (bool knownInFrame : {false, true}) {
            if (knownInFrame && !inFrame) {
                continue;
            }
            Clear();
            ScreenTriangle t{const_cast<uint8_t*>(texture.data()), {c[0], c[1], c[2]}};
            (knownInFrame ? FillAffineInFrame : FillAffine)(t);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), frame_))
                << c[0].x << "," << c[0].y << " " << c[1].x << "," << c[1].y << " " << c[2].x << ","
                << c[2].y << " in frame " << knownInFrame;
        }
    }
    EXPECT_TRUE(CanariesIntact());
}

// The emission's corners, converted in vector lanes when all lie in the frame, against the
// conversion of each value alone: at the frame's edges, just outside, texels at and past the
// 16-bit range, NaN texels.
TEST_F(FillTest, AffineEmissionConvertsCornersAsEachValueAlone) {
    const float nan = std::nanf("");
    struct Case {
        ClipVertex c[3];
        bool filled;
    };
    const Case cases[] = {
        {{{0.0f, 0.0f, 1, 0.4f, 0.6f},
          {319.9f, 0.5f, 1, 255.5f, -0.5f},
          {10.2f, 199.9f, 1, -3.7f, 9.0f}},
         true},
        {{{-0.5f, 3.0f, 1, 1, 1}, {30.0f, 3.0f, 1, 1, 1}, {5.0f, 40.0f, 1, 1, 1}}, true},
        {{{1.0f, 1.0f, 1, 32767.4f, -32768.4f}, {30, 3, 1, 1, 1}, {5, 40, 1, 1, 1}}, true},
        {{{1.0f, 1.0f, 1, 32767.5f, -32769.0f}, {30, 3, 1, 1, 1}, {5, 40, 1, 1, 1}}, true},
        {{{1.0f, 1.0f, 1, nan, 1e30f}, {30, 3, 1, 1, 1}, {5, 40, 1, 1, 1}}, true},
        {{{1.0f, 1.0f, 1, 1, 1}, {320.0f, 3, 1, 1, 1}, {5, 40, 1, 1, 1}}, true},  // re-clipped
        {{{1.0f, 1.0f, 1, 1, 1}, {30, 3, 1, 1, 1}, {5, 200.0f, 1, 1, 1}}, false},
    };
    auto texture = MakeTexture(TexturePattern::Ones);
    for (const Case& k : cases) {
        AffineFills().clear();
        BeginAffineFace(texture.data());
        const ClipVertex* const corners[3] = {&k.c[0], &k.c[1], &k.c[2]};
        ClipTriangleAffine(corners, 3);
        ASSERT_EQ(!AffineFills().empty(), k.filled) << k.c[1].x << " " << k.c[2].y;
        if (!k.filled || k.c[1].x >= 320.0f) {
            continue;
        }
        ASSERT_EQ(AffineFills().size(), 1u);
        for (int i = 0; i < 3; ++i) {
            const ScreenVertex& got = AffineFills()[0].corner[i];
            EXPECT_EQ(got.x, CpuTruncToInt16(k.c[i].x));
            EXPECT_EQ(got.y, CpuTruncToInt16(k.c[i].y));
            EXPECT_EQ(got.u, CpuTruncToInt16(k.c[i].u + 0.5));
            EXPECT_EQ(got.v, CpuTruncToInt16(k.c[i].v + 0.5));
        }
    }
}

// The division by a row count's reciprocal against the integer division, for every numerator
// the filler forms (a signed 16-bit difference times 65536) and every row count.
TEST(RowDivision, EqualsTheIntegerDivision) {
    for (int32_t rows = 0; rows < kRowReciprocals; ++rows) {
        for (int32_t diff = -32768; diff <= 32767; ++diff) {
            const int32_t n = diff * 65536;
            const int32_t expected = rows == 0 ? 0 : n / rows;
            if (DivideByRows(n, rows) != expected) {
                FAIL() << n << " / " << rows;
            }
        }
    }
}

// The fast walks against the plain one, pixel for pixel: lengths around their block sizes,
// steps that wrap in either direction, starts near 256 texels.
TEST(TexelWalk, FastWalksMatchThePlainWalk) {
    const std::vector<uint8_t> texture =
        MakeRasterTexture([](int c, int r) { return static_cast<uint8_t>(c * 7 + r * 13); });
    struct Case {
        Fixed8_8 u, v, du, dv;
    };
    const Case cases[] = {
        {0x0080, 0x0080, 0x0100, 0x0000}, {0xFF80, 0x7F10, 0x0100, 0x0100},
        {0x1234, 0xFFF0, 0xFF01, 0x00FF}, {0x8000, 0x8000, 0x7FFF, 0x8001},
        {0x0000, 0x0000, 0x0000, 0xFF00}, {0xABCD, 0x1357, 0x0033, 0xFFCD},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> plain(320), fast(320);
        WalkTexelsScalar(plain.data(), texture.data(), 320, k.u, k.v, k.du, k.dv);
        WalkSixteen(fast.data(), texture.data(), k.u, k.v, k.du, k.dv);
        EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + 16, plain.begin())) << k.u;
        for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 64, 319, 320}) {
            std::fill(fast.begin(), fast.end(), 0);
            WalkLongSpan(fast.data(), texture.data(), n, k.u, k.v, k.du, k.dv);
            EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + n, plain.begin()))
                << "long walk, n " << n << " u " << k.u;
            std::fill(fast.begin(), fast.end(), 0);
            WalkByFour(fast.data(), texture.data(), n, k.u, k.v, k.du, k.dv);
            EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + n, plain.begin()))
                << "four at a time, n " << n << " u " << k.u;
            std::fill(fast.begin(), fast.end(), 0);
            WalkSpan(fast.data(), texture.data(), n, k.u, k.v, k.du, k.dv);
            EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + n, plain.begin()))
                << "span walk, n " << n << " u " << k.u;
            if (n < 320) {
                EXPECT_EQ(fast[n], 0) << "wrote past " << n;
            }
        }
        // Rows of one to eight pixels by placed stores, between guard bytes.
        for (int n = 1; n <= 8; ++n) {
            std::vector<uint8_t> row(16, 0xEE);
            WalkUpToEight(row.data() + 4, texture.data(), n - 1, k.u, k.v, k.du, k.dv);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + n, row.begin() + 4))
                << "up to eight, n " << n << " u " << k.u;
            EXPECT_TRUE(
                std::all_of(row.begin(), row.begin() + 4, [](uint8_t b) { return b == 0xEE; }));
            EXPECT_TRUE(
                std::all_of(row.begin() + 4 + n, row.end(), [](uint8_t b) { return b == 0xEE; }))
                << "wrote past " << n;
        }
    }
}

// The last run of a perspective row, walked in placed groups of four, against the plain walk
// with the run's steps: every length a last run can have, ends whose u difference needs more
// than 16 bits and whose v difference wraps as a signed 16-bit value.
TEST(TexelWalk, LastRunMatchesThePlainWalk) {
    const std::vector<uint8_t> texture =
        MakeRasterTexture([](int c, int r) { return static_cast<uint8_t>(c * 7 + r * 13); });
    struct Case {
        int32_t u, v, uEnd, vEnd;
    };
    const Case cases[] = {
        {0x0080, 0x0080, 0x1080, 0x0080},
        {0x0000, 0x0000, 0x12345, 0x18000},
        {-70000, 300, 5000, -40000},
        {0x7F00, 0xFF00, 0x7E00, 0x0100},
    };
    const auto end = [](int32_t u, int32_t v) {
        return RoundRunEnd(DivideTexel(static_cast<float>(u), static_cast<float>(v), 1.0f));
    };
    for (const Case& k : cases) {
        const auto du = static_cast<Fixed8_8>(
            static_cast<int32_t>(static_cast<uint32_t>(k.uEnd) - static_cast<uint32_t>(k.u)) >> 4);
        const auto dv =
            static_cast<Fixed8_8>(static_cast<int16_t>(static_cast<uint16_t>(k.vEnd - k.v)) >> 4);
        std::vector<uint8_t> plain(16);
        WalkTexelsScalar(plain.data(), texture.data(), 16, static_cast<Fixed8_8>(k.u),
                         static_cast<Fixed8_8>(k.v), du, dv);
        for (int n = 1; n <= 16; ++n) {
            std::vector<uint8_t> fast(24, 0xEE);
            WalkLastRun(fast.data() + 4, texture.data(), n, end(k.u, k.v), end(k.uEnd, k.vEnd));
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + n, fast.begin() + 4))
                << "n " << n << " u " << k.u;
            EXPECT_TRUE(
                std::all_of(fast.begin(), fast.begin() + 4, [](uint8_t b) { return b == 0xEE; }));
            EXPECT_TRUE(
                std::all_of(fast.begin() + 4 + n, fast.end(), [](uint8_t b) { return b == 0xEE; }))
                << "wrote past " << n;
        }
    }
}

// One row of n pixels straight into FillPerspective; w falls along the row.
struct RowSetup {
    float w, uw, dw16, du16;
};

std::vector<int> ExpectedRow(const RowSetup& s, int n) {
    // Pixel k lies in run k / 16, whose ends are divided exactly; steps come from the ends.
    std::vector<int> out;
    for (int k = 0; k < n; ++k) {
        float w = s.w, uw = s.uw;
        for (int j = 0; j < k / 16; ++j) {
            uw += s.du16;
            w += s.dw16;
        }
        const int32_t u = static_cast<int32_t>(std::nearbyint(static_cast<double>(uw) / w));
        const int32_t uEnd = static_cast<int32_t>(
            std::nearbyint(static_cast<double>(uw + s.du16) / static_cast<float>(w + s.dw16)));
        const int32_t du = static_cast<int32_t>(std::floor((uEnd - u) / 16.0));
        out.push_back(((u + (k % 16) * du) >> 8) & 255);
    }
    return out;
}

TEST_F(FillTest, PerspectiveRunsOfSixteenWithAnExactDivisionAtEachEnd) {
    auto columns = MakeTexture(TexturePattern::Column);
    const RowSetup setup = {1.0f, 256.0f * 3.0f, -0.1f, 256.0f * 40.0f};
    for (int n : {1, 16, 17, 32, 45}) {
        Clear();
        PerspectiveSetup s = {};
        s.texture = columns.data();
        s.firstRow = 5;
        s.leftStart = 5 * kWidth + 100;
        s.rightStart = s.leftStart + n - 1;
        s.rowsPhase1 = 1;
        s.topW = setup.w;
        s.topU = setup.uw;
        s.dwdx16 = setup.dw16;
        s.dudx16 = setup.du16;
        FillPerspective(s);
        const std::vector<int> expected = ExpectedRow(setup, n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(At(100 + k, 5), expected[k]) << "n " << n << " pixel " << k;
        }
        EXPECT_FALSE(Drawn(100 + n, 5));
        EXPECT_EQ(DrawnCount(), n);
    }
}

// Whole triangles of two phases against a plain walk of every row (each run's ends divided
// exactly, the row values stepped as the filler steps them): rows of 1 to 40 pixels in frame up
// to the last column and row, a first phase above the frame before one inside it, and a second
// phase cut at the right edge, so that each row's ends, formed ahead of it, carry from a phase
// drawn either way into the next.
TEST_F(FillTest, PerspectivePhasesMatchAPlainWalkOfEveryRow) {
    const std::vector<uint8_t> texture = MakeRasterTexture(
        [](int c, int r) { return static_cast<uint8_t>((c * 7 + r * 13) % 0xED); });
    struct Case {
        int firstRow, left;
    };
    const Case cases[] = {{160, 280}, {-6, 10}, {100, 300}};
    const int rows1 = 20, rows2 = 19;  // phase 2 draws rows2 + 1 rows
    const RowLanes top = {256.0f * 3.0f, 256.0f * 5.0f, 1.0f, 1.0f};
    const RowLanes perRun = {256.0f * 20.0f, 256.0f * 9.0f, -0.01f, -0.01f};
    const RowLanes step1 = {256.0f * 1.5f, 256.0f * 0.7f, 0.003f, 0.003f};
    const RowLanes step2 = {-256.0f * 2.0f, 256.0f * 1.1f, -0.002f, -0.002f};
    for (const Case& k : cases) {
        Clear();
        PerspectiveSetup s = {};
        s.texture = const_cast<uint8_t*>(texture.data());
        s.firstRow = static_cast<int16_t>(k.firstRow);
        s.leftStart = s.rightStart = k.firstRow * kWidth + k.left;
        s.leftStep1 = s.leftStep2 = kWidth * kFixed16_16One;          // a vertical left edge
        s.rightStep1 = s.rightStep2 = (kWidth + 1) * kFixed16_16One;  // one pixel more a row
        s.rowsPhase1 = rows1;
        s.rowsPhase2 = rows2;
        s.topU = top[0], s.topV = top[1], s.topW = top[2];
        s.dudx16 = perRun[0], s.dvdx16 = perRun[1], s.dwdx16 = perRun[2];
        s.leftDu1 = step1[0], s.leftDv1 = step1[1], s.leftDw1 = step1[2];
        s.leftDu2 = step2[0], s.leftDv2 = step2[1], s.leftDw2 = step2[2];
        FillPerspective(s);

        int expectedCount = 0;
        RowLanes at = top;
        for (int r = 0; r < rows1 + rows2 + 1; ++r) {
            const int y = k.firstRow + r;
            const int n = r + 1;
            std::vector<uint8_t> row(n);
            RowLanes runAt = at;
            for (int first = 0; first < n; first += 16) {
                const RowLanes runEnd = runAt + perRun;
                const auto divide = [](const RowLanes& l, int lane) {
                    return static_cast<int32_t>(
                        std::nearbyint(static_cast<double>(l[lane]) / static_cast<double>(l[2])));
                };
                const int32_t u = divide(runAt, 0), v = divide(runAt, 1);
                const int32_t du = static_cast<int32_t>(static_cast<uint32_t>(divide(runEnd, 0)) -
                                                        static_cast<uint32_t>(u)) >>
                                   4;
                const int32_t dv =
                    static_cast<int16_t>(static_cast<uint16_t>(divide(runEnd, 1) - v)) >> 4;
                WalkTexelsScalar(row.data() + first, texture.data(), std::min(16, n - first),
                                 static_cast<Fixed8_8>(u), static_cast<Fixed8_8>(v),
                                 static_cast<Fixed8_8>(du), static_cast<Fixed8_8>(dv));
                runAt = runEnd;
            }
            at += r < rows1 ? step1 : step2;
            if (y < 0 || y >= kHeight) {
                continue;
            }
            const int firstColumn = std::max(0, k.left);
            const int lastColumn = std::min(kWidth - 1, k.left + n - 1);
            ASSERT_EQ(RowExtent(y), std::make_pair(firstColumn, lastColumn))
                << "first row " << k.firstRow << " row " << y;
            for (int x = firstColumn; x <= lastColumn; ++x) {
                ASSERT_EQ(At(x, y), row[x - k.left])
                    << "first row " << k.firstRow << " row " << y << " column " << x;
            }
            expectedCount += lastColumn - firstColumn + 1;
        }
        EXPECT_EQ(DrawnCount(), expectedCount) << k.firstRow;
    }
    EXPECT_TRUE(CanariesIntact());
}

// Rows reaching past the frame (an extrapolated corner) are cut to columns 0 .. 319 of their
// own row; the pixels kept are those the whole row would have had.
TEST_F(FillTest, PerspectiveRowsPastTheFrameKeepTheirInsidePixels) {
    auto columns = MakeTexture(TexturePattern::Column);
    const RowSetup setup = {1.0f, 256.0f * 3.0f, -0.01f, 256.0f * 20.0f};
    struct Case {
        int left, n;
    };
    const Case cases[] = {{-40, 100}, {-1003, 1100}, {280, 100}, {-30, 400}};
    for (const Case& k : cases) {
        Clear();
        PerspectiveSetup s = {};
        s.texture = columns.data();
        s.firstRow = 1;
        s.leftStart = kWidth + k.left;
        s.rightStart = s.leftStart + k.n - 1;
        s.rowsPhase1 = 1;
        s.topW = setup.w;
        s.topU = setup.uw;
        s.dwdx16 = setup.dw16;
        s.dudx16 = setup.du16;
        FillPerspective(s);
        const std::vector<int> expected = ExpectedRow(setup, k.n);
        const int first = std::max(0, k.left);
        const int last = std::min(kWidth - 1, k.left + k.n - 1);
        EXPECT_EQ(RowExtent(1), std::make_pair(first, last)) << k.left;
        for (int x = first; x <= last; ++x) {
            ASSERT_EQ(At(x, 1), expected[x - k.left]) << "left " << k.left << " column " << x;
        }
        EXPECT_EQ(RowExtent(0).second, -1) << k.left;
        EXPECT_EQ(RowExtent(2).second, -1) << k.left;
    }
    EXPECT_TRUE(CanariesIntact());
}

// Two nearly parallel edges can cross by their rounding: rows whose right end falls left of
// their left end draw nothing, also when every end lies inside the frame.
TEST_F(FillTest, PerspectiveRowsWithCrossedEndsDrawNothing) {
    auto columns = MakeTexture(TexturePattern::Column);
    PerspectiveSetup s = {};
    s.texture = columns.data();
    s.firstRow = 5;
    s.leftStart = s.rightStart = 5 * kWidth + 100;
    s.leftStep1 = (kWidth + 1) * kFixed16_16One;   // one column right a row
    s.rightStep1 = (kWidth - 1) * kFixed16_16One;  // one column left
    s.rowsPhase1 = 5;
    s.topW = 1.0f;
    FillPerspective(s);
    EXPECT_TRUE(Drawn(100, 5));
    EXPECT_EQ(DrawnCount(), 1);
    EXPECT_TRUE(CanariesIntact());
}

TEST_F(FillTest, PerspectiveOnAPlaneParallelToTheScreenAdvancesEvenly) {
    auto columns = MakeTexture(TexturePattern::Column);
    ClipVertex v[3] = {
        {0.5f, 0.5f, 0.5f, 0, 0}, {300.5f, 0.5f, 0.5f, 150.0f, 0}, {0.5f, 100.5f, 0.5f, 0, 0}};
    const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
    BeginPerspectiveFace(columns.data());
    SetupPerspective(corners);
    // u/w = 1 texel per pixel along row 0.
    for (int x = 0; x <= 300; ++x) {
        EXPECT_EQ(At(x, 0), x & 255) << x;
    }
}

TEST_F(FillTest, CollinearFirstTriangleDrawsNothingAndLeavesGradientsClear) {
    auto texture = MakeTexture(TexturePattern::Ones);
    ClipVertex v[3] = {{10.5f, 10.5f, 1, 0, 0}, {20.5f, 20.5f, 1, 0, 0}, {30.5f, 30.5f, 1, 0, 0}};
    const ClipVertex* const corners[3] = {&v[0], &v[1], &v[2]};
    BeginPerspectiveFace(texture.data());
    SetupPerspective(corners);
    EXPECT_EQ(PerspectiveState.gradientsValid, 0);
    EXPECT_EQ(DrawnCount(), 0);
}

TEST_F(FillTest, OneGradientSetPerClippedFace) {
    auto texture = MakeTexture(TexturePattern::Ones);
    // Projects to x = -10, 100, 400: three triangles after the left and right edges.
    Vertex v[3] = {};
    const float x[3] = {-1.7f, -0.6f, 2.4f};
    const float y[3] = {0.5f, -0.3f, 0.2f};
    for (int i = 0; i < 3; ++i) {
        v[i].cameraPosition = {x[i], y[i], 1.0f};
        v[i].u = 10.0f * i;
    }
    Face face = {};
    face.a = &v[0];
    face.b = &v[1];
    face.c = &v[2];
    face.texture = texture.data();
    const uint32_t before = PerspectiveGradientSets;
    DrawPerspectiveFace(face);
    EXPECT_EQ(Emissions().size(), 3u);
    EXPECT_EQ(PerspectiveGradientSets - before, 1u);
    DrawPerspectiveFace(face);
    EXPECT_EQ(PerspectiveGradientSets - before, 2u);  // the next face starts afresh
    EXPECT_GT(DrawnCount(), 0);
}

}  // namespace
}  // namespace raster_test
