#include "render/collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "raster/raster_frame.h"
#include "render/render.h"
#include "render/wide_matrix.h"
#include "scene_fixture.h"

namespace {

// One mesh of `count` faces whose camera-space corners and normals the test writes itself,
// seen on a 320 x 200 frame.
struct FaceScene {
    RasterFrame frame;
    TestScene s;
    MeshObject* mesh;
    explicit FaceScene(int count, int lights = 0) {
        std::vector<Vec3> positions(3 * count, Vec3{0, 0, 0});
        std::vector<std::array<int, 3>> faces;
        for (int i = 0; i < count; ++i) {
            faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        }
        mesh = &s.AddMesh(positions, faces);
        for (int i = 0; i < lights; ++i) {
            s.AddLight({0, 0, 0});
        }
        ActivateScene(&s.scene);
    }
    // Corners at the depths given, spread in x and y; normal away from the eye (front-facing).
    void SetFace(int i, float z0, float z1, float z2, Vec3 normal = {0, 0, 1}) {
        mesh->vertices[3 * i].cameraPosition = {-1, -1, z0};
        mesh->vertices[3 * i + 1].cameraPosition = {1, -1, z1};
        mesh->vertices[3 * i + 2].cameraPosition = {0, 1, z2};
        mesh->faces[i].cameraNormal = normal;
    }
    // Corners at the camera-space points given, normal facing the eye's way.
    void SetCorners(int i, Vec3 a, Vec3 b, Vec3 c) {
        mesh->vertices[3 * i].cameraPosition = a;
        mesh->vertices[3 * i + 1].cameraPosition = b;
        mesh->vertices[3 * i + 2].cameraPosition = c;
        mesh->faces[i].cameraNormal = {0, 0, 1};
        mesh->faces[i].flags |= RENDER_TWO_SIDED;
    }
    Face* face(int i) { return &mesh->faces[i]; }
};

TEST(CollectFaces, NearAndBackFaceTests) {
    struct Case {
        const char* name;
        float z0, z1, z2;
        Vec3 normal;
        bool twoSided;
        bool gathered;
    };
    const Case cases[] = {
        {"all before the plane", 0.5f, 0.8f, 1.0f, {0, 0, 1}, false, false},
        {"one corner beyond", 0.5f, 0.8f, 1.01f, {0, 0, 1}, false, true},
        {"all on the plane", 1, 1, 1, {0, 0, 1}, false, false},
        {"two corners behind the eye", -5, -5, 2, {0, 0, 1}, true, true},
        {"facing away", 5, 5, 5, {0, 0, -1}, false, false},
        {"facing away, two-sided", 5, 5, 5, {0, 0, -1}, true, true},
        // S = (0, -1, 15) here, so (1, 0, 0) is exactly perpendicular to it.
        {"perpendicular", 5, 5, 5, {1, 0, 0}, false, false},
        {"perpendicular, two-sided", 5, 5, 5, {1, 0, 0}, true, true},
        {"NaN corner", NAN, NAN, NAN, {0, 0, 1}, true, false},
    };
    for (const Case& c : cases) {
        FaceScene fs(1);
        fs.SetFace(0, c.z0, c.z1, c.z2, c.normal);
        if (c.twoSided) {
            fs.face(0)->flags |= RENDER_TWO_SIDED;
        }
        CollectFaces();
        EXPECT_EQ(SortCount, c.gathered ? 1u : 0u) << c.name;
    }
}

// Faces whose normal is all but perpendicular to the sum of their corners, where the outcome of
// the back-face test hangs on the roundings of that sum and of the turned normal into floats:
// both ways a normal reaches collection (turned with the mesh's matrix, or set by hand) against
// VecDot of the rounded values.
TEST(CollectFaces, BackFaceTestOnGrazingFaces) {
    constexpr int kFaces = 3000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const bool byTurn : {false, true}) {
        FaceScene fs(kFaces);
        // A turn about an uneven axis, so that its rows are inexact in float.
        Matrix3 turn;
        const Quaternion q = {0.3f, -0.5f, 0.7f, 0.41f};
        Quaternion unitQ = q;
        QuatNormalize(unitQ);
        QuatToMatrix(unitQ, turn);
        fs.mesh->faceNormalsByTurn = byTurn;
        fs.mesh->cameraTurn = Widen(turn);
        std::vector<bool> want(kFaces);
        int sensitive = 0;
        for (int i = 0; i < kFaces; ++i) {
            const Vec3 a = {30 * unit(rng), 30 * unit(rng), 26 + 24 * unit(rng)};
            const Vec3 b = {30 * unit(rng), 30 * unit(rng), 26 + 24 * unit(rng)};
            const Vec3 c = {30 * unit(rng), 30 * unit(rng), 26 + 24 * unit(rng)};
            fs.SetCorners(i, a, b, c);
            fs.face(i)->flags &= ~RENDER_TWO_SIDED;
            const double sx = static_cast<double>(a.x) + b.x + c.x;
            const double sy = static_cast<double>(a.y) + b.y + c.y;
            const double sz = static_cast<double>(a.z) + b.z + c.z;
            // Perpendicular to the sum, then tilted by a few float roundings either way.
            const double r[3] = {unit(rng), unit(rng), unit(rng)};
            double n[3] = {sy * r[2] - sz * r[1], sz * r[0] - sx * r[2], sx * r[1] - sy * r[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const double slen = std::sqrt(sx * sx + sy * sy + sz * sz);
            const double tilt = 3e-7 * unit(rng);
            for (int k = 0; k < 3; ++k) {
                n[k] = n[k] / len + tilt * (k == 0 ? sx : k == 1 ? sy : sz) / slen;
            }
            if (byTurn) {
                // The object-space normal that the turn takes to n (its transpose undoes it).
                Vec3& p = fs.face(i)->normal;
                p.x = static_cast<float>(turn.m[0] * n[0] + turn.m[3] * n[1] + turn.m[6] * n[2]);
                p.y = static_cast<float>(turn.m[1] * n[0] + turn.m[4] * n[1] + turn.m[7] * n[2]);
                p.z = static_cast<float>(turn.m[2] * n[0] + turn.m[5] * n[1] + turn.m[8] * n[2]);
            } else {
                fs.face(i)->cameraNormal = {static_cast<float>(n[0]), static_cast<float>(n[1]),
                                            static_cast<float>(n[2])};
            }
            const Vec3 rounded = {static_cast<float>(sx), static_cast<float>(sy),
                                  static_cast<float>(sz)};
            const Vec3 normal = FaceCameraNormal(*fs.mesh, *fs.face(i));
            want[i] = VecDot(rounded, normal) > 0.0f;
            // The same test without the sum's rounding: where it differs, the rounding decides.
            const bool unroundedSum =
                static_cast<float>(sx * normal.x + sy * normal.y + sz * normal.z) > 0.0f;
            sensitive += unroundedSum != want[i];
        }
        CollectFaces();
        std::vector<bool> got(kFaces, false);
        for (uint32_t k = 0; k < SortCount; ++k) {
            got[SortList[k] - fs.face(0)] = true;
        }
        for (int i = 0; i < kFaces; ++i) {
            EXPECT_EQ(got[i], want[i]) << (byTurn ? "turned" : "by hand") << " face " << i;
        }
        EXPECT_GT(sensitive, 0) << "no face where the rounding of the sum decides";
    }
}

// At depth 5 a camera-space x or y of 100 lies thousands of columns or rows from the frame.
TEST(CollectFaces, FacesWhollyBeyondOneEdgeAreLeftOutTheRestInOrder) {
    struct Case {
        const char* name;
        Vec3 a, b, c;
        bool perspectiveFace;
        bool gathered;
    };
    const Case cases[] = {
        {"inside", {-1, -1, 9}, {1, -1, 9}, {0, 1, 9}, false, true},
        {"all left", {-100, 0, 8}, {-90, 1, 8}, {-95, -1, 8}, false, false},
        {"all above", {0, 100, 7}, {1, 90, 7}, {-1, 95, 7}, false, false},
        {"all right and below", {100, -100, 6}, {90, -90, 6}, {95, -95, 6}, false, false},
        {"left to right across", {-100, 0, 5}, {100, 0, 5}, {-90, 1, 5}, false, true},
        {"left, above, both: no common edge",
         {-100, 0, 4},
         {0, 100, 4},
         {-100, 100, 4},
         false,
         true},
        {"one corner before the near plane",
         {-100, 0, 0.5f},
         {-90, 1, 3},
         {-95, -1, 3},
         false,
         true},
        {"projected for the other path", {-100, 0, 2}, {-90, 1, 2}, {-95, -1, 2}, true, true},
    };
    const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    FaceScene fs(n);
    // The test scene has no camera to set them.
    RenderFrame.projScaleX = RenderFrame.projScaleY = 256.0f;
    for (int i = 0; i < n; ++i) {
        fs.SetCorners(i, cases[i].a, cases[i].b, cases[i].c);
        if (cases[i].perspectiveFace) {
            fs.face(i)->flags = RENDER_PERSPECTIVE | RENDER_TWO_SIDED;
        }
    }
    // Projected as the pass into camera space leaves them, for the mesh's affine path.
    BeginProjectedFrame(RenderFrame);
    ProjectVertices(fs.mesh->vertices, fs.mesh->vertexCount, false);
    CollectFaces();
    // Depths fall case by case, so the sorted list is the gathered cases from last to first.
    std::vector<Face*> want;
    for (int i = n; i-- > 0;) {
        if (cases[i].gathered) {
            want.push_back(fs.face(i));
        }
    }
    ASSERT_EQ(SortCount, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(SortList[i], want[i]) << i;
    }
}

TEST(CollectFaces, DepthKeys) {
    struct Case {
        float z0, z1, z2;
        uint32_t key;
    };
    const Case cases[] = {
        {10, 10, 10, 17268736},
        {2, 2, 2, 16777216 + 98304},
        // Outside the 32-bit range: the integer indefinite, key 0x81000000.
        {1e6f, 1e6f, 1e6f, 0x81000000u},
        // Corner sum below -1024 wraps above every ordinary key.
        {-2000, -2000, 2, static_cast<uint32_t>(16777216 - 3998 * 16384)},
    };
    for (const Case& c : cases) {
        FaceScene fs(1);
        fs.SetFace(0, c.z0, c.z1, c.z2);
        fs.face(0)->flags |= RENDER_TWO_SIDED;
        CollectFaces();
        ASSERT_EQ(SortCount, 1u);
        EXPECT_EQ(fs.face(0)->depthKey, c.key) << c.z0;
    }
}

TEST(CollectFaces, LightsSortWithFaces) {
    struct Case {
        float z;
        bool gathered;
        uint32_t key;
    };
    const Case cases[] = {
        {10, true, 17268736}, {0.5f, true, 16777216 + 24576}, {0, false, 0}, {-3, false, 0}};
    for (const Case& c : cases) {
        FaceScene fs(0, 1);
        Light* light = static_cast<Light*>(fs.s.scene.nodes->next->object);
        light->vertex.cameraPosition = {0, 0, c.z};
        CollectFaces();
        ASSERT_EQ(SortCount, c.gathered ? 1u : 0u) << c.z;
        if (c.gathered) {
            EXPECT_EQ(SortList[0], &light->face);
            EXPECT_EQ(light->face.depthKey, c.key);
        }
    }
}

TEST(CollectFaces, SortsNearestFirstAndKeepsTiesInOrder) {
    // Keys 16 777 221, 16 777 219, 33 554 432, 16 777 219 in collection order.
    FaceScene fs(4);
    Face* faces[4];
    const uint32_t keys[4] = {16777221, 16777219, 33554432, 16777219};
    for (int i = 0; i < 4; ++i) {
        faces[i] = fs.face(i);
        faces[i]->depthKey = keys[i];
        SortList[i] = faces[i];
    }
    SortCount = 4;
    SortFaces();
    EXPECT_EQ(SortList[0], faces[1]);
    EXPECT_EQ(SortList[1], faces[3]);
    EXPECT_EQ(SortList[2], faces[0]);
    EXPECT_EQ(SortList[3], faces[2]);

    // Collected from depths: the same order by depth, lights in between.
    FaceScene mixed(3, 1);
    mixed.SetFace(0, 20, 20, 20);
    mixed.SetFace(1, 5, 5, 5);
    mixed.SetFace(2, 30, 30, 30);
    Light* light = static_cast<Light*>(mixed.s.scene.nodes->next->object);
    light->vertex.cameraPosition = {0, 0, 10};
    CollectFaces();
    ASSERT_EQ(SortCount, 4u);
    EXPECT_EQ(SortList[0], mixed.face(1));
    EXPECT_EQ(SortList[1], &light->face);
    EXPECT_EQ(SortList[2], mixed.face(0));
    EXPECT_EQ(SortList[3], mixed.face(2));
}

TEST(CollectFaces, RadixSortMatchesStableSort) {
    // Keys over all four bytes with few distinct values per byte (ties in every pass), and keys
    // in narrow ranges at awkward places: the sort works only on the bits in which they differ.
    struct Case {
        uint32_t base;
        uint32_t spread;  // keys base + [0, spread]; 0: the byte-wise mix
    };
    const Case cases[] = {
        {0, 0},
        {0x1000000, 1},
        {0x1000000, 0x7F},
        {0x10000F0, 0x1FF},
        {0x1FFF000, 0x1FFFF},
        {0x1000000, 0x7FFFFF},
        {0xFFFFFF00, 0xFF},
        {0x80000000, 0x7FFFFFFF},
        // The span that collection counts as it gathers, 0xC00000 to 0x1BFFFFF, whole and
        // with one end a key beyond it.
        {0xC00000, 0xFFFFFF},
        {0xBFFFFF, 0x10},
        {0x1BFFFF0, 0x10},
    };
    const int n = 2000;
    for (const Case& c : cases) {
        FaceScene fs(n);
        std::mt19937 rng(7);
        std::vector<Face*> expected;
        for (int i = 0; i < n; ++i) {
            uint32_t key = 0;
            if (c.spread == 0) {
                for (int b = 0; b < 4; ++b) {
                    key |= (rng() % 3 == 0 ? 0xFFu : rng() % 4) << (8 * b);
                }
            } else {
                // Some keys repeated, the ends of the range always present.
                const uint32_t r = rng();
                key = c.base + (i == 0 ? 0 : i == 1 ? c.spread : r % 5 == 0 ? 3 : r % c.spread);
            }
            fs.face(i)->depthKey = key;
            SortList[i] = fs.face(i);
            expected.push_back(fs.face(i));
        }
        SortCount = n;
        SortFaces();
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Face* a, const Face* b) { return a->depthKey < b->depthKey; });
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(SortList[i], expected[i])
                << std::hex << c.base << " " << c.spread << " " << i;
        }
    }
}

TEST(CollectFaces, NothingGathered) {
    FaceScene fs(2);
    fs.SetFace(0, -1, -1, -1);
    fs.SetFace(1, 0, 0, 0);
    CollectFaces();
    EXPECT_EQ(SortCount, 0u);

    TestScene empty;
    ActivateScene(&empty.scene);
    CollectFaces();
    EXPECT_EQ(SortCount, 0u);
}

TEST(CollectFaces, UndercountedSceneDoesNotOverrun) {
    FaceScene fs(3);
    for (int i = 0; i < 3; ++i) {
        fs.SetFace(i, 5, 5, 5);
    }
    fs.s.scene.faceCount = 2;  // fewer than can be gathered
    ActivateScene(&fs.s.scene);
    CollectFaces();
    EXPECT_EQ(SortCount, 2u);
}

}  // namespace
