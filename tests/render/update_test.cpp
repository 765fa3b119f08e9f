#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "anim/vecmath.h"
#include "display/display.h"
#include "display/vbe.h"
#include "platform/pc.h"
#include "render/collect.h"
#include "render/render.h"
#include "scene_fixture.h"

namespace {

void ExpectVec(const Vec3& v, float x, float y, float z, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

// A screen described by hand, without a display behind it; put back as the display was
// before any mode when the test ends, so that the next test's SetScreenMode sets its mode.
class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDisplay();
        ScreenWidth = 320;
        ScreenHeight = 200;
        BytesPerPixel = 1;  // the scenes here carry no palette, so nothing is uploaded
    }
    void TearDown() override { ResetDisplay(); }
    void Run(float time) {
        FrameTime = time;
        UpdateScene();
    }
};

// What the fixture writes does not outlive it: a display set up afterwards has its frames.
TEST(UpdateFixture, LeavesNoScreenBehind) {
    struct Once : UpdateTest {
        void TestBody() override {}
        void Run() {
            SetUp();
            TearDown();
        }
    } once;
    once.Run();
    PcPowerOn("vbe2");
    InitDisplay();
    SetScreenMode(320, 200, 8);
    EXPECT_NE(ScreenMemory, nullptr);
    EXPECT_NE(RenderBuffer, nullptr);
    ResetDisplay();
}

TEST_F(UpdateTest, ViewMatrices) {
    struct Case {
        const char* name;
        Vec3 position, target;
        float roll;
        float want[9];
    };
    const float q = static_cast<float>(PI_APPROX / 2);
    const Case cases[] = {
        {"ahead", {0, 0, 0}, {0, 0, 10}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"right", {0, 0, 0}, {10, 0, 0}, 0, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
        {"moved eye", {5, 5, 5}, {5, 5, 6}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"rolled", {0, 0, 0}, {0, 0, 10}, q, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {"up", {0, 0, 0}, {0, 10, 0}, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        // No line of sight: a finite matrix, straight ahead.
        {"eye on target", {3, 3, 3}, {3, 3, 3}, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Camera cam = {};
        cam.position = c.position;
        cam.target = c.target;
        cam.roll = c.roll;
        ComputeViewMatrix(cam);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(cam.viewMatrix.m[i], c.want[i], 1e-6) << c.name << " element " << i;
        }
    }
    // An eye that reaches its target keeps the matrix it had.
    Camera cam = {};
    cam.target = {10, 0, 0};
    ComputeViewMatrix(cam);
    cam.position = cam.target;
    ComputeViewMatrix(cam);
    EXPECT_NEAR(cam.viewMatrix.m[2], -1, 1e-6);
    EXPECT_NEAR(cam.viewMatrix.m[6], 1, 1e-6);
}

TEST_F(UpdateTest, VertexReachesCameraSpace) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& m = s.AddMesh({{1, 2, 0}}, {});
    s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, 10}}});
    ActivateScene(&s.scene);
    Run(0);
    ExpectVec(m.vertices[0].cameraPosition, 1, 2, 10, "vertex");

    // Looking along +x from one unit before it: the vertex lies on the axis, 1 unit ahead.
    s.scene.camera->position = {0, 2, 10};
    s.scene.camera->target = {10, 2, 10};
    Run(0);
    ExpectVec(m.vertices[0].cameraPosition, -0.0f, 0, 1, "turned camera");
}

TEST_F(UpdateTest, ProjectionFactors) {
    struct Case {
        float fov, x, y;
    };
    const Case cases[] = {{45, 386.27f, 321.90f}, {60, 277.13f, 230.94f}, {90, 160, 133.33f}};
    for (const Case& c : cases) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10}, c.fov);
        ActivateScene(&s.scene);
        EXPECT_NEAR(ProjScaleX, c.x, 0.01) << c.fov;
        EXPECT_NEAR(ProjScaleY, c.y, 0.01) << c.fov;
    }
}

TEST_F(UpdateTest, DegenerateFieldOfViewKeepsFiniteFactors) {
    // A field of view of 0 has no finite projection; the last factors stay.
    for (float fov : {0.0f, -0.0f}) {
        TestScene s;
        Camera& c = s.AddCamera({0, 0, 0}, {0, 0, 10}, 45);
        ActivateScene(&s.scene);
        c.fov = fov;
        static_cast<CameraTracks*>(s.NodeOf(&c, HIER_CAMERA).tracks)->fov =
            s.ScalarTrack({{0, fov}, {10, fov}});
        Run(0);
        EXPECT_NEAR(ProjScaleX, 386.27f, 0.01) << fov;
        EXPECT_NEAR(ProjScaleY, 321.90f, 0.01) << fov;
    }
}

TEST_F(UpdateTest, FovTrackRecomputesProjectionOnlyWithSeveralKeys) {
    TestScene one;
    Camera& c1 = one.AddCamera({0, 0, 0}, {0, 0, 10}, 45);
    static_cast<CameraTracks*>(one.NodeOf(&c1, HIER_CAMERA).tracks)->fov =
        one.ScalarTrack({{0, 60}});
    ActivateScene(&one.scene);
    Run(0);
    EXPECT_EQ(c1.fov, 60);
    EXPECT_NEAR(ProjScaleX, 386.27f, 0.01);  // still the factors of activation

    TestScene two;
    Camera& c2 = two.AddCamera({0, 0, 0}, {0, 0, 10}, 45);
    static_cast<CameraTracks*>(two.NodeOf(&c2, HIER_CAMERA).tracks)->fov =
        two.ScalarTrack({{0, 60}, {10, 60}});
    ActivateScene(&two.scene);
    Run(0);
    EXPECT_NEAR(ProjScaleX, 277.13f, 0.01);
}

TEST_F(UpdateTest, ChildInheritsParentScaleAndPlacement) {
    TestScene s;
    s.AddCamera({0, 0, -20}, {0, 0, 0});
    MeshObject& parent = s.AddMesh({{0, 0, 0}}, {});
    MeshObject& child = s.AddMesh({{1, 0, 0}}, {});
    s.TracksOf(parent).position = s.VectorTrack({{0, {5, 0, 0}}});
    s.TracksOf(parent).scale = s.VectorTrack({{0, {2, 2, 2}}});
    s.TracksOf(child).position = s.VectorTrack({{0, {1, 0, 0}}});
    s.Adopt(s.NodeOf(&parent, HIER_OBJECT), s.NodeOf(&child, HIER_OBJECT));
    ActivateScene(&s.scene);
    Run(0);
    ExpectVec(child.position, 7, 0, 0, "child world position");
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(child.matrix.m[i], (i % 4 == 0) ? 2.0f : 0.0f);
    }
    // Child vertex (1, 0, 0) scaled by 2 from (7, 0, 0), seen from 20 units back.
    ExpectVec(child.vertices[0].cameraPosition, 9, 0, 20, "child vertex");
    // The parent's own rotation matrix is not composed into the child's.
    EXPECT_EQ(child.rotationMatrix.m[0], 1.0f);
}

TEST_F(UpdateTest, ChildWithoutPositionTrackDrifts) {
    TestScene s;
    s.AddCamera({0, 0, -20}, {0, 0, 0});
    MeshObject& parent = s.AddMesh({}, {});
    MeshObject& child = s.AddMesh({}, {});
    s.TracksOf(parent).position = s.VectorTrack({{0, {5, 0, 0}}});
    s.TracksOf(parent).scale = s.VectorTrack({{0, {2, 2, 2}}});
    child.position = {1, 0, 0};
    s.Adopt(s.NodeOf(&parent, HIER_OBJECT), s.NodeOf(&child, HIER_OBJECT));
    ActivateScene(&s.scene);
    const float want[] = {7, 19, 43};  // each frame: 2 * previous + 5
    for (float w : want) {
        Run(0);
        EXPECT_FLOAT_EQ(child.position.x, w);
    }
}

TEST_F(UpdateTest, MeshWithoutScaleTrackCollapses) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& m = s.AddMesh({{1, 0, 0}, {0, 1, 0}, {4, 4, 4}}, {}, /*withScale=*/false);
    s.TracksOf(m).position = s.VectorTrack({{0, {3, 0, 10}}});
    ActivateScene(&s.scene);
    Run(0);
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
        ExpectVec(m.vertices[i].cameraPosition, 3, 0, 10, "collapsed vertex");
    }
}

TEST_F(UpdateTest, HiddenMeshIsAnimatedButNotTransformed) {
    const uint16_t hiddenStates[] = {STATE_HIDDEN, STATE_HIDE_TOGGLE, STATE_DUMMY};
    for (uint16_t state : hiddenStates) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        MeshObject& m = s.AddMesh({{0, 0, 0}}, {{0, 0, 0}});
        s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, 0}}, {10, {0, 0, 10}}});
        m.state = state;
        m.vertices[0].cameraPosition = {-7, -7, -7};
        ActivateScene(&s.scene);
        Run(5);
        EXPECT_FLOAT_EQ(m.position.z, 5) << state;
        ExpectVec(m.vertices[0].cameraPosition, -7, -7, -7, "untouched");
    }
}

TEST_F(UpdateTest, HideTrackHidesFromCollection) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& m = s.AddMesh({{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}}, {{0, 1, 2}});
    m.faces[0].flags |= RENDER_TWO_SIDED;
    s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, 0}}});
    s.TracksOf(m).hide = s.HideTrack({10, 20});
    ActivateScene(&s.scene);
    const struct {
        float time;
        uint32_t gathered;
    } steps[] = {{0, 1}, {10, 0}, {15, 0}, {20, 1}};
    for (const auto& st : steps) {
        Run(st.time);
        CollectFaces();
        EXPECT_EQ(SortCount, st.gathered) << st.time;
    }
}

TEST_F(UpdateTest, EnvironmentMapCoordinates) {
    struct Case {
        Vec3 normal;
        float u, v;
    };
    const Case cases[] = {{{0, 0, -1}, 127, 127},
                          {{1, 0, 0}, 255, 127},
                          {{0, 1, 0}, 127, 255},
                          {{-1, 0, 0}, -1, 127}};
    for (const Case& c : cases) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        MeshObject& m = s.AddMesh({{0, 0, 5}}, {});
        m.renderFlags |= RENDER_ENVMAP;
        m.vertices[0].normal = c.normal;
        ActivateScene(&s.scene);
        Run(0);
        EXPECT_FLOAT_EQ(m.vertices[0].u, c.u);
        EXPECT_FLOAT_EQ(m.vertices[0].v, c.v);
        EXPECT_FLOAT_EQ(m.vertices[0].cameraNormal.x, c.normal.x);
        EXPECT_FLOAT_EQ(m.vertices[0].cameraNormal.y, c.normal.y);
    }
}

TEST_F(UpdateTest, EnvironmentMapIgnoresParentRotation) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& parent = s.AddMesh({}, {});
    MeshObject& child = s.AddMesh({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    child.renderFlags |= RENDER_ENVMAP;
    child.vertices[0].normal = {1, 0, 0};
    child.faces[0].normal = {1, 0, 0};
    const float h = static_cast<float>(std::sin(PI_APPROX / 4));
    s.TracksOf(parent).rotation = s.RotationTrack({{0, {0, h, 0, h}}});  // 90 degrees about y
    s.TracksOf(parent).position = s.VectorTrack({{0, {0, 0, 10}}});
    s.Adopt(s.NodeOf(&parent, HIER_OBJECT), s.NodeOf(&child, HIER_OBJECT));
    ActivateScene(&s.scene);
    Run(0);
    // Positions and face normals turn with the parent: x goes to -z.
    ExpectVec(child.vertices[0].cameraPosition, 0, 0, 9, "turned vertex");
    ExpectVec(FaceCameraNormal(child, child.faces[0]), 0, 0, -1, "turned face normal");
    // The environment map does not: u, v as for the unturned normal (1, 0, 0).
    EXPECT_FLOAT_EQ(child.vertices[0].u, 255);
    EXPECT_FLOAT_EQ(child.vertices[0].v, 127);
}

TEST_F(UpdateTest, MorphBlendsShapes) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& from = s.AddMesh({{1, 0, 0}, {0, 1, 0}}, {{0, 1, 1}});
    MeshObject& to = s.AddMesh({{3, 0, 0}, {0, 3, 0}}, {{0, 1, 1}});
    MeshObject& small = s.AddMesh({{9, 9, 9}}, {});  // fewer vertices and faces
    from.faces[0].normal = {0, 0, -1};
    to.faces[0].normal = {0, 0, 1};
    from.state = to.state = small.state = STATE_HIDDEN;
    MeshObject& m = s.AddMesh({{0, 0, 0}, {5, 5, 5}}, {{0, 1, 1}});
    m.state = STATE_MORPH;
    m.faces[0].normal = {0, -1, 0};

    struct Case {
        MeshObject* f;
        MeshObject* t;
        float w;
        Vec3 v0, v1;
        Vec3 n;
    };
    const Case cases[] = {
        {&from, &to, 1.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {&from, &to, 0.0f, {3, 0, 0}, {0, 3, 0}, {0, 0, 1}},
        {&from, &to, 0.5f, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}},
        // Where a shape has no vertex or face, the mesh's own stands in.
        {&small, &to, 1.0f, {9, 9, 9}, {5, 5, 5}, {0, -1, 0}},
        {nullptr, nullptr, 0.25f, {0, 0, 0}, {5, 5, 5}, {0, -1, 0}},
    };
    ActivateScene(&s.scene);
    for (const Case& c : cases) {
        // Without a morph track the fields stay as set, so each case drives them directly.
        m.morphFrom = c.f;
        m.morphTo = c.t;
        m.morphWeight = c.w;
        Run(0);
        ExpectVec(m.vertices[0].cameraPosition, c.v0.x, c.v0.y, c.v0.z, "vertex 0");
        ExpectVec(m.vertices[1].cameraPosition, c.v1.x, c.v1.y, c.v1.z, "vertex 1");
        ExpectVec(FaceCameraNormal(m, m.faces[0]), c.n.x, c.n.y, c.n.z, "face normal");
    }
}

TEST_F(UpdateTest, MorphTrackDrivesWeight) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& from = s.AddMesh({{1, 0, 0}}, {});
    MeshObject& to = s.AddMesh({{3, 0, 0}}, {});
    from.state = to.state = STATE_HIDDEN;
    MeshObject& m = s.AddMesh({{0, 0, 0}}, {});
    m.state = STATE_MORPH;
    s.TracksOf(m).morph = s.MorphTrack({{0, &from}, {10, &to}});
    ActivateScene(&s.scene);
    Run(0);
    EXPECT_EQ(m.vertices[0].cameraPosition.x, 1.0f);  // weight 1: exactly the first shape
    Run(5);
    EXPECT_FLOAT_EQ(m.vertices[0].cameraPosition.x, 2.0f);
}

TEST_F(UpdateTest, LightsFollowCameraParent) {
    TestScene s;
    Camera& cam = s.AddCamera({0, 0, 0}, {0, 0, 10});
    Light& l = s.AddLight({1, 0, 0});
    static_cast<CameraTracks*>(s.NodeOf(&cam, HIER_CAMERA).tracks)->position =
        s.VectorTrack({{0, {0, 0, -5}}});
    s.Adopt(s.NodeOf(&cam, HIER_CAMERA), s.NodeOf(&l, HIER_LIGHT));
    ActivateScene(&s.scene);
    Run(0);
    ExpectVec(l.vertex.position, 1, 0, -5, "light world");
    ExpectVec(l.vertex.cameraPosition, 1, 0, 0, "light camera space");
}

TEST_F(UpdateTest, NonFiniteInputsDoNotCrash) {
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 10});
    MeshObject& m = s.AddMesh({{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}}, {{0, 1, 2}});
    const float nan = std::nanf("");
    s.TracksOf(m).scale = s.VectorTrack({{0, {nan, 1, 1}}});
    s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, INFINITY}}});
    ActivateScene(&s.scene);
    Run(0);
    CollectFaces();
    EXPECT_EQ(SortCount, 0u);  // a NaN corner is never in front of anything
}

TEST_F(UpdateTest, MeshWhollyBeforeNearPlaneIsLeftOut) {
    // One two-sided triangle whose corners all lie at the depth given.
    struct Case {
        float depth;
        bool leftOut;
        bool gathered;
    };
    const Case cases[] = {
        {0.5f, true, false},
        {-1e30f, true, false},
        {1.0f, false, false},  // on the plane: not beyond it, but too close to leave out
        {std::nextafter(1.0f, 2.0f), false, true},
        {2.0f, false, true},
    };
    for (const Case& c : cases) {
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 10});
        MeshObject& m = s.AddMesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}});
        m.faces[0].flags |= RENDER_TWO_SIDED;
        s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, c.depth}}});
        ActivateScene(&s.scene);
        m.vertices[0].cameraPosition = {7, 7, 7};
        Run(0);
        CollectFaces();
        EXPECT_EQ(m.beforeNearPlane, c.leftOut) << c.depth;
        EXPECT_EQ(SortCount, c.gathered ? 1u : 0u) << c.depth;
        if (c.leftOut) {
            ExpectVec(m.vertices[0].cameraPosition, 7, 7, 7, "left as it was");
        }
    }
}

TEST_F(UpdateTest, LeavingOutMeshesLosesNoFace) {
    // Random meshes of every size around the near plane, seen by a turned camera: what is
    // gathered is the same with the box test as without it (no box known).
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int leftOut = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const float size = std::pow(10.0f, 3.0f * unit(rng));
        std::vector<Vec3> positions;
        for (int i = 0; i < 6; ++i) {
            positions.push_back({size * unit(rng), size * unit(rng), size * unit(rng)});
        }
        TestScene s;
        const Vec3 eye = {unit(rng), unit(rng), unit(rng)};
        const Vec3 look = {unit(rng), unit(rng), unit(rng) + 2.0f};
        s.AddCamera(eye, {eye.x + look.x, eye.y + look.y, eye.z + look.z});
        MeshObject& m = s.AddMesh(positions, {{0, 1, 2}, {3, 4, 5}, {0, 2, 4}, {1, 3, 5}});
        for (uint32_t f = 0; f < m.faceCount; ++f) {
            m.faces[f].flags |= RENDER_TWO_SIDED;
        }
        // Along the line of sight, so that the plane cuts through the mesh or lies near it.
        const float along = 1.0f + size * 1.8f * unit(rng);
        const float len = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        s.TracksOf(m).position =
            s.VectorTrack({{0,
                            {eye.x + look.x / len * along, eye.y + look.y / len * along,
                             eye.z + look.z / len * along}}});
        s.TracksOf(m).rotation =
            s.RotationTrack({{0, {unit(rng), unit(rng), unit(rng), unit(rng)}}});
        ActivateScene(&s.scene);
        Run(0);
        CollectFaces();
        leftOut += m.beforeNearPlane ? 1 : 0;
        std::vector<std::pair<Face*, uint32_t>> with;
        for (uint32_t i = 0; i < SortCount; ++i) {
            with.emplace_back(SortList[i], SortList[i]->depthKey);
        }
        m.boundsKnown = false;
        Run(0);
        CollectFaces();
        std::vector<std::pair<Face*, uint32_t>> without;
        for (uint32_t i = 0; i < SortCount; ++i) {
            without.emplace_back(SortList[i], SortList[i]->depthKey);
        }
        ASSERT_EQ(with, without) << "trial " << trial;
    }
    EXPECT_GT(leftOut, 30);  // the box test was put to work
}

TEST_F(UpdateTest, WrittenOutLoopsMatchThePlainTransforms) {
    // Vertices, face normals and environment coordinates, from the loops written out for the
    // vectoriser, against MatTransform, VecAdd and MatTransformXY: the same bits, for random
    // turns, scales and normals.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 50; ++trial) {
        TestScene s;
        const Vec3 eye = {10 * unit(rng), 10 * unit(rng), 10 * unit(rng)};
        s.AddCamera(eye, {eye.x + unit(rng), eye.y + unit(rng), eye.z + 2 + unit(rng)});
        std::vector<Vec3> positions;
        for (int i = 0; i < 7; ++i) {
            positions.push_back({5 * unit(rng), 5 * unit(rng), 5 * unit(rng)});
        }
        MeshObject& m = s.AddMesh(positions, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}});
        m.renderFlags |= RENDER_ENVMAP;
        for (uint32_t i = 0; i < m.vertexCount; ++i) {
            m.vertices[i].normal = {unit(rng), unit(rng), unit(rng)};
        }
        for (uint32_t i = 0; i < m.faceCount; ++i) {
            m.faces[i].normal = {unit(rng), unit(rng), unit(rng)};
        }
        ObjectTracks& t = s.TracksOf(m);
        t.position = s.VectorTrack({{0, {eye.x, eye.y, eye.z + 40}}});
        t.rotation = s.RotationTrack({{0, {unit(rng), unit(rng), unit(rng), unit(rng)}}});
        t.scale = s.VectorTrack({{0, {1 + unit(rng), 1 + unit(rng), 1 + unit(rng)}}});
        ActivateScene(&s.scene);
        Run(0);
        ASSERT_FALSE(m.beforeNearPlane);

        const Camera& cam = *s.scene.camera;
        Matrix3 a, n;
        MatMultiply(cam.viewMatrix, m.matrix, a);
        MatMultiply(cam.viewMatrix, m.rotationMatrix, n);
        Vec3 rel, o;
        VecSub(m.position, cam.position, rel);
        MatTransform(cam.viewMatrix, rel, o);
        const auto same = [](const Vec3& got, const Vec3& want) {
            return got.x == want.x && got.y == want.y && got.z == want.z;
        };
        for (uint32_t i = 0; i < m.vertexCount; ++i) {
            const Vertex& v = m.vertices[i];
            Vec3 turned, placed;
            MatTransform(a, v.position, turned);
            VecAdd(turned, o, placed);
            EXPECT_TRUE(same(v.cameraPosition, placed)) << "trial " << trial << " vertex " << i;
            float xy[2];
            MatTransformXY(n, v.normal, xy);
            EXPECT_EQ(v.cameraNormal.x, xy[0]) << trial << " " << i;
            EXPECT_EQ(v.cameraNormal.y, xy[1]) << trial << " " << i;
            EXPECT_EQ(v.u, static_cast<float>(static_cast<double>(xy[0]) * 128.0 + 127.0));
            EXPECT_EQ(v.v, static_cast<float>(static_cast<double>(xy[1]) * 128.0 + 127.0));
        }
        for (uint32_t i = 0; i < m.faceCount; ++i) {
            Vec3 turned;
            MatTransform(a, m.faces[i].normal, turned);
            EXPECT_TRUE(same(FaceCameraNormal(m, m.faces[i]), turned))
                << "trial " << trial << " face " << i;
        }
    }
}

}  // namespace

namespace {

// The screen centre of a 320 x 200 frame for the life of the object, then the one before.
struct CentredScreen {
    float x = ScreenCentreX, y = ScreenCentreY;
    CentredScreen() {
        ScreenCentreX = 160;
        ScreenCentreY = 100;
    }
    ~CentredScreen() {
        ScreenCentreX = x;
        ScreenCentreY = y;
    }
};

}  // namespace

TEST_F(UpdateTest, BackFacesDecidedFromFaceConstantsAsByTheFullTest) {
    // Meshes turned, scaled and placed at random, half their faces turned so that their normal
    // is perpendicular to the sum of their corners within a few roundings, where only the full
    // test can tell: what is gathered is what the full test keeps. The face constants decide
    // for turns that are a rotation times one scale; a mesh scaled unevenly, or placed beyond
    // the magnitudes the bound allows, takes the full test for every face.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // kAxes: no rotation, so that the turn's Gram matrix is exactly g I and only the bound on
    // the roundings keeps the grazing faces from the face constants.
    enum Kind { kEven, kAxes, kUneven, kFar };
    int sensitive = 0;
    // On a frame of 320 x 200 centred as the display centres it, so that the meshes lie inside.
    const CentredScreen centred;
    for (int trial = 0; trial < 60; ++trial) {
        const Kind kinds[8] = {kEven, kAxes, kUneven, kFar, kEven, kAxes, kUneven, kEven};
        const Kind kind = kinds[trial % 8];
        const float reach = kind == kFar ? 4e6f : 1.0f;
        TestScene s;
        s.AddCamera({0, 0, 0}, {0, 0, 1});
        std::vector<Vec3> positions;
        for (int i = 0; i < 24; ++i) {
            positions.push_back({reach * unit(rng), reach * unit(rng), reach * unit(rng)});
        }
        std::vector<std::array<int, 3>> corners;
        for (int i = 0; i < 80; ++i) {
            corners.push_back({i % 24, (i * 7 + 1) % 24, (i * 13 + 5) % 24});
        }
        MeshObject& m = s.AddMesh(positions, corners);
        const float k = 0.5f + unit(rng) * 0.25f + 0.5f;
        ObjectTracks& t = s.TracksOf(m);
        t.scale = s.VectorTrack({{0, kind == kUneven ? Vec3{k, 2 * k, 0.75f * k} : Vec3{k, k, k}}});
        t.position = s.VectorTrack({{0, {0.2f * unit(rng), 0.2f * unit(rng), 20 * reach}}});
        const Quaternion turn = {unit(rng), unit(rng), unit(rng), unit(rng)};
        t.rotation = s.RotationTrack({{0, kind == kAxes ? Quaternion{0, 0, 0, 1} : turn}});
        ActivateScene(&s.scene);
        Run(0);
        // The normals: random, or perpendicular to A^T S (S the rounded sum of the corners as
        // the pass placed them, A the turn), then tilted by a few float roundings either way.
        const WideMatrix& a = m.cameraTurn;
        for (uint32_t i = 0; i < m.faceCount; ++i) {
            Face& f = m.faces[i];
            Vec3 normal = {unit(rng), unit(rng), unit(rng)};
            if (i % 2 == 0) {
                const Vec3 &p = f.a->cameraPosition, &q = f.b->cameraPosition,
                           &r = f.c->cameraPosition;
                const double sum[3] = {static_cast<float>(static_cast<double>(p.x) + q.x + r.x),
                                       static_cast<float>(static_cast<double>(p.y) + q.y + r.y),
                                       static_cast<float>(static_cast<double>(p.z) + q.z + r.z)};
                double w[3];
                for (int j = 0; j < 3; ++j) {
                    w[j] = a.xy[j][0] * sum[0] + a.xy[j][1] * sum[1] + a.z[j] * sum[2];
                }
                const double d[3] = {unit(rng), unit(rng), unit(rng)};
                double n[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2],
                               w[0] * d[1] - w[1] * d[0]};
                const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                const double wlen = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const double tilt = 3e-8 * unit(rng);
                normal = {static_cast<float>(n[0] / len + tilt * w[0] / wlen),
                          static_cast<float>(n[1] / len + tilt * w[1] / wlen),
                          static_cast<float>(n[2] / len + tilt * w[2] / wlen)};
            }
            f.normal = normal;
        }
        ActivateScene(&s.scene);  // the face constants again, from the new normals
        Run(0);
        ASSERT_TRUE(m.faceNormalsByTurn);
        ASSERT_TRUE(m.noCornerBeyondEdge) << "trial " << trial;
        EXPECT_EQ(m.facingByPlane, kind == kEven || kind == kAxes) << "trial " << trial;
        CollectFaces();
        std::vector<bool> got(m.faceCount, false);
        for (uint32_t i = 0; i < SortCount; ++i) {
            got[SortList[i] - m.faces] = true;
        }
        for (uint32_t i = 0; i < m.faceCount; ++i) {
            const Face& f = m.faces[i];
            const Vec3 &p = f.a->cameraPosition, &q = f.b->cameraPosition, &r = f.c->cameraPosition;
            const double sx = static_cast<double>(p.x) + q.x + r.x;
            const double sy = static_cast<double>(p.y) + q.y + r.y;
            const double sz = static_cast<double>(p.z) + q.z + r.z;
            const Vec3 rounded = {static_cast<float>(sx), static_cast<float>(sy),
                                  static_cast<float>(sz)};
            const Vec3 normal = FaceCameraNormal(m, f);
            const bool want = VecDot(rounded, normal) > 0.0f;
            EXPECT_EQ(got[i], want) << "trial " << trial << " face " << i;
            // Without the sum's rounding: where it differs, the roundings decide.
            const bool unrounded =
                static_cast<float>(sx * normal.x + sy * normal.y + sz * normal.z) > 0.0f;
            sensitive += m.facingByPlane && unrounded != want;
        }
    }
    EXPECT_GT(sensitive, 0) << "no face where the roundings decide";
}

TEST_F(UpdateTest, FacesWithAnotherMeshsCornerTakeTheFullTest) {
    // A face whose corner is another mesh's vertex has camera-space values from that mesh's
    // turn, which its own constants know nothing of: such faces are gathered as the full test
    // says, with the rest decided from the constants.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const CentredScreen centred;
    TestScene s;
    s.AddCamera({0, 0, 0}, {0, 0, 1});
    std::vector<Vec3> positions;
    for (int i = 0; i < 12; ++i) {
        positions.push_back({unit(rng), unit(rng), unit(rng)});
    }
    std::vector<std::array<int, 3>> corners;
    for (int i = 0; i < 240; ++i) {
        corners.push_back({i % 12, (i * 5 + 1) % 12, (i * 7 + 3) % 12});
    }
    MeshObject& m = s.AddMesh(positions, corners);
    MeshObject& other = s.AddMesh(positions, corners);
    s.TracksOf(m).position = s.VectorTrack({{0, {0, 0, 20}}});
    s.TracksOf(m).rotation = s.RotationTrack({{0, {0.3f, -0.5f, 0.7f, 0.41f}}});
    s.TracksOf(other).position = s.VectorTrack({{0, {8, 5, 60}}});
    s.TracksOf(other).rotation = s.RotationTrack({{0, {-0.6f, 0.2f, 0.1f, 0.77f}}});
    for (uint32_t i = 0; i < m.faceCount; ++i) {
        m.faces[i].normal = {unit(rng), unit(rng), unit(rng)};
        if (i % 2 == 1) {
            m.faces[i].a = &other.vertices[i % other.vertexCount];
        }
    }
    ActivateScene(&s.scene);
    Run(0);
    ASSERT_TRUE(m.facingByPlane);
    ASSERT_TRUE(m.noCornerBeyondEdge && other.noCornerBeyondEdge);
    CollectFaces();
    std::vector<bool> got(m.faceCount, false);
    for (uint32_t i = 0; i < SortCount; ++i) {
        if (SortList[i] >= m.faces && SortList[i] < m.faces + m.faceCount) {
            got[SortList[i] - m.faces] = true;
        }
    }
    for (uint32_t i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[i];
        const Vec3 &p = f.a->cameraPosition, &q = f.b->cameraPosition, &r = f.c->cameraPosition;
        const Vec3 rounded = {static_cast<float>(static_cast<double>(p.x) + q.x + r.x),
                              static_cast<float>(static_cast<double>(p.y) + q.y + r.y),
                              static_cast<float>(static_cast<double>(p.z) + q.z + r.z)};
        EXPECT_EQ(got[i], VecDot(rounded, FaceCameraNormal(m, f)) > 0.0f) << "face " << i;
    }
}
