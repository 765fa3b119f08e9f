// The chunk walk and the mesh, light and camera handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/vecmath.h"
#include "render/render.h"
#include "scene/chunks.h"
#include "tests/scene/scene_test_support.h"

using tds::V3;

// Checks the name rule by direct calls first, then through a load, so that a mismatch between the
// rule and what a mesh stores shows up too.
TEST(SceneNames, MarkersDecideRenderFlags) {
    // The expected values add up from single bits. A plain name gets 0x02; env adds 0x04, cul
    // 0x08, spc 0x10 and sp2 0x20, so "spc_cul_env" is 0x02 + 0x10 + 0x08 + 0x04 = 0x1E. prs puts
    // 0x40 in place of 0x02, and writing it twice changes nothing. Upper and lower case both
    // count, but "SPCring" and "Envelope", where more letters follow the marker, keep the plain
    // 0x02.
    const struct {
        const char* name;
        uint16_t flags;
    } cases[] = {
        {"boxprsENV", 0x44}, {"ball_SP2", 0x22}, {"SPCring", 0x02}, {"Envelope", 0x02},
        {"cube", 0x02},      {"prsPRS", 0x40},   {"torus", 0x02},   {"spc_cul_env", 0x1E},
        {"sp2CUL", 0x2A},    {"", 0x02},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RenderFlagsFromName(c.name), c.flags) << c.name;
    }
    // Faces carry the low byte of their mesh's flags.
    Scene* scene = LoadBytes(tds::BuildMeshes({tds::Quad("boxprsENV")}));
    MeshObject* mesh = MeshNamed(scene, "boxprsENV");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->renderFlags, 0x44);
    EXPECT_EQ(mesh->faces[1].flags, 0x44);
}

// Lenses of 40, 100 and 200 fit 2400 / lens, which gives 60, 24 and 12. For 50 and 15 that rule
// would give 48 and 160, so the expected 46 and 115 show the table taking precedence there.
TEST(SceneCamera, LensTableAndFormula) {
    const float cases[][2] = {{50, 46}, {40, 60}, {15, 115}, {100, 24}, {200, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(LensToFov(c[0]), c[1]) << c[0];
    }
    // 660 / 7 is about 94.2857 and has no exact float, so the expectation divides in double and
    // narrows once. EXPECT_EQ then demands that same rounded value, with no tolerance.
    EXPECT_EQ(LensToFov(20), static_cast<float>(660.0 / 7.0));
}

// After the name, WriteCamera takes position, target, roll in degrees and lens. The second camera
// must get its own node without displacing the first as the scene's camera.
TEST(SceneCamera, FirstCameraWithRollAndSwappedAxes) {
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteCamera(w, "first", {1, 2, 3}, {4, 5, 6}, 90, 50);
    tds::WriteCamera(w, "second", {0, 0, 0}, {0, 1, 0}, 0, 35);
    w.End();
    w.End();
    Scene* scene = LoadBytes(w.Data());
    auto cameras = NodesOf(scene, NODE_CAMERA);
    ASSERT_EQ(cameras.size(), 2u);
    Camera* first = static_cast<Camera*>(cameras[0]->object);
    Camera* second = static_cast<Camera*>(cameras[1]->object);
    EXPECT_EQ(scene->camera, first);
    EXPECT_STREQ(first->name, "first");
    // Roll is stored in radians with its sign turned, so 90 degrees becomes minus half pi. The
    // zero check below also accepts a negated zero, because the two compare equal.
    EXPECT_EQ(first->roll, -1.5707964f);
    EXPECT_EQ(second->roll, 0.0f);
    EXPECT_EQ(first->fov, 46.0f);
    EXPECT_EQ(second->fov, 63.0f);
    // The file's (1, 2, 3) is Z-up, so y and z trade places and give (1, 3, 2). The target (4, 5,
    // 6) gets y = 6 in the same way.
    EXPECT_EQ(first->position.y, 3.0f);
    EXPECT_EQ(first->position.z, 2.0f);
    EXPECT_EQ(first->target.y, 6.0f);
    EXPECT_EQ(second->id, first->id + 1);
}

TEST(SceneLight, LightIsOneFlareFaceSpotlightOrNot) {
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    // The camera is here because LoadBytes treats a scene without one as a fatal error by default.
    tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    tds::WriteLight(w, "plain", {1, 2, 3});
    tds::WriteLight(w, "spot", {1, 2, 3}, true);
    tds::WriteMesh(w, tds::Quad("quad"));
    w.End();
    w.End();
    Scene* scene = LoadBytes(w.Data());
    EXPECT_EQ(scene->lightCount, 2u);
    // Two faces come from the quad and one from each light. A light that added no face, or a
    // spotlight that added a second, would change the 4.
    EXPECT_EQ(scene->faceCount, 4u);
    EXPECT_EQ(scene->flareMaterial, nullptr);  // textures were not bound
    for (SceneNode* n : NodesOf(scene, NODE_LIGHT)) {
        Light* light = static_cast<Light*>(n->object);
        EXPECT_EQ(light->vertex.position.x, 1.0f);
        EXPECT_EQ(light->vertex.position.y, 3.0f);
        EXPECT_EQ(light->vertex.position.z, 2.0f);
        // The light's face points at the vertex inside the same Light object, so a plain copy of a
        // Light would leave the copy's face aimed at the original's vertex.
        EXPECT_EQ(light->face.a, &light->vertex);
        EXPECT_EQ(light->face.c, &light->vertex);
        EXPECT_EQ(light->face.flags, RENDER_FLARE);
    }
}

TEST(SceneMesh, VerticesMappingMatrixAndMaterials) {
    tds::Mesh mesh = tds::Quad("quad");
    mesh.vertices = {V3{4, 0, 0}, V3{1, 2, 3}, V3{0, 0, 0}, V3{0, 0, 0}};
    mesh.mapping = {{0.5f, 0.25f}, {0, 0}};  // shorter than the vertex list
    // A mesh keeps one material name, and the later one replaces the earlier.
    mesh.materials = {"first", "second"};
    // The first three vectors are the axes and the fourth is the origin. The X axis has length 2
    // because unit axes would look the same whether inverted or not.
    mesh.matrix = {V3{2, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{0, 0, 0}};
    Scene* scene = LoadBytes(tds::BuildMeshes({mesh}));
    MeshObject* m = MeshNamed(scene, "quad");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexCount, 4u);
    EXPECT_EQ(m->faceCount, 2u);
    EXPECT_EQ(scene->faceCount, 2u);
    EXPECT_STREQ(m->materialName, "second");
    // The stored axes undo the file's matrix: 0.5 cancels the axis of length 2.
    EXPECT_EQ(m->meshAxes.m[0], 0.5f);
    EXPECT_EQ(m->meshAxes.m[1], 0.0f);
    EXPECT_EQ(m->meshAxes.m[4], 1.0f);
    // Localised: (4, 0, 0) against an X axis of length 2 becomes (2, 0, 0).
    EXPECT_EQ(m->vertices[0].position.x, 2.0f);
    EXPECT_EQ(m->vertices[0].position.y, 0.0f);
    // u and v hold the converted pair, 0.5 becoming 8320 and 0.25 becoming 8128, while fileU and
    // fileV keep the values as read.
    EXPECT_EQ(m->vertices[0].u, 8320.0f);
    EXPECT_EQ(m->vertices[0].v, 8128.0f);
    EXPECT_EQ(m->vertices[0].fileU, 0.5f);
    EXPECT_EQ(m->vertices[0].fileV, 0.25f);
    EXPECT_EQ(m->vertices[2].u, 0.0f);  // no mapping entry reached it
    EXPECT_EQ(m->vertices[2].v, 0.0f);
    // Corners are pointers into the mesh's vertex array, not indices, so replacing that array
    // means pointing the faces at the new one.
    EXPECT_EQ(m->faces[0].a, &m->vertices[0]);
    EXPECT_EQ(m->faces[1].c, &m->vertices[3]);
}

// The vertex (1, 2, 3) less the origin (1, 2, 3) is zero, and less the pivot (0, 1, 0) it becomes
// (0, -1, 0). The pivot arrives in the keyframer chunk, after the mesh, so final positions depend
// on data read later than the vertices.
TEST(SceneMesh, LocalisationUsesOriginAndPivot) {
    tds::Mesh mesh = tds::Quad("quad");
    mesh.vertices[0] = {1, 3, 2};                                        // (1, 2, 3) in Y-up
    mesh.matrix = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{1, 3, 2}};  // origin (1, 2, 3)
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteMesh(w, mesh);
    tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    w.End();
    w.Begin(tds::kKeyframer);
    // BeginNode leaves its chunk open, so the pivot nests inside it. The four End calls below
    // close the pivot, the node, the keyframer and the main chunk, in that order.
    tds::BeginNode(w, tds::kTrackInfo, 0, "QUAD");  // names match regardless of case
    w.Begin(tds::kPivot);
    w.F32(0);
    w.F32(0);
    w.F32(1);  // (0, 1, 0) in Y-up
    w.End();
    w.End();
    w.End();
    w.End();
    MeshObject* m = MeshNamed(LoadBytes(w.Data()), "quad");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pivot.y, 1.0f);
    EXPECT_EQ(m->vertices[0].position.x, 0.0f);
    EXPECT_EQ(m->vertices[0].position.y, -1.0f);
    EXPECT_EQ(m->vertices[0].position.z, 0.0f);
}

TEST(SceneMesh, BadFaceListsKeepOnlyFacesWithRealCorners) {
    tds::Mesh outOfRange = tds::Quad("range");
    // The quad has corners 0 to 3, so {0, 1, 4} and {9, 9, 9} go. The last face then moves up to
    // index 1, leaving no gap in the array.
    outOfRange.faces = {{0, 1, 2}, {0, 1, 4}, {9, 9, 9}, {1, 2, 3}};
    tds::Mesh noVertices = tds::Quad("novertex");
    noVertices.vertices.clear();
    noVertices.mapping.clear();
    tds::Mesh longMapping = tds::Quad("longmap");
    // Forty mapping pairs against four vertices: the surplus must neither add vertices nor be
    // written past the end of them.
    longMapping.mapping.resize(40, {0.5f, 0.5f});
    Scene* scene = LoadBytes(tds::BuildMeshes({outOfRange, noVertices, longMapping}));
    MeshObject* range = MeshNamed(scene, "range");
    ASSERT_EQ(range->faceCount, 2u);
    EXPECT_EQ(range->faces[1].a, &range->vertices[1]);
    EXPECT_EQ(MeshNamed(scene, "novertex")->faceCount, 0u);
    EXPECT_EQ(MeshNamed(scene, "longmap")->vertexCount, 4u);
    // 2 + 0 + 2: the scene's total counts the faces kept, not those the file declares.
    EXPECT_EQ(scene->faceCount, 4u);

    // A later vertex list after the faces is the mesh's list: the faces keep their corner
    // numbers in it, and a face with a corner beyond the end of any list after it is dropped.
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    w.Begin(tds::kObjectBlock);
    // The env marker turns vertex normals on, so their computation also runs on a mesh whose
    // vertex list was replaced.
    w.Name("twiceenv");
    w.Begin(tds::kTriMesh);
    for (int list = 0; list < 3; ++list) {
        w.Begin(tds::kVertexList);
        // The lists hold 4, 3 and 5 vertices. Face (1, 2, 3) fits the first, loses its last corner
        // in the second, and must not come back when the third has a vertex 3 again.
        const int count = list == 0 ? 4 : list == 1 ? 3 : 5;
        w.U16(static_cast<uint16_t>(count));
        for (int i = 0; i < count * 3; ++i) {
            w.F32(static_cast<float>(list * 10 + i));
        }
        w.End();
        if (list == 0) {
            w.Begin(tds::kFaceList);
            w.U16(2);
            // A face is four 16-bit words, three corners and one more that is 0 here, so these are
            // the faces (0, 1, 2) and (1, 2, 3).
            for (uint16_t index : {0, 1, 2, 0, 1, 2, 3, 0}) {
                w.U16(index);
            }
            w.End();
        }
    }
    w.Begin(tds::kMatrix);
    for (float v : {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) {
        w.F32(v);
    }
    w.End();
    w.End();
    w.End();
    w.End();
    w.End();
    Scene* twiceScene = LoadBytes(w.Data());
    MeshObject* twice = MeshNamed(twiceScene, "twiceenv");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->vertexCount, 5u);
    // The last list counts up from 20, so its vertex 2 is (26, 27, 28) in the file. The identity
    // matrix leaves it as it is, and the axis swap brings 28 into y.
    EXPECT_EQ(twice->vertices[2].position.x, 26.0f);  // the last list, Z-up to Y-up
    EXPECT_EQ(twice->vertices[2].position.y, 28.0f);
    ASSERT_EQ(twice->faceCount, 1u);
    EXPECT_EQ(twiceScene->faceCount, 1u);
    EXPECT_EQ(twice->faces[0].a, &twice->vertices[0]);
    EXPECT_EQ(twice->faces[0].c, &twice->vertices[2]);
}

TEST(SceneMesh, NormalsOfFacesAndEnvironmentVertices) {
    tds::Mesh mesh;
    mesh.name = "ballenv";
    // Two triangles sharing an edge, one degenerate face, one unused vertex.
    mesh.vertices = {V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{5, 5, 5}};
    // In Y-up the first four vertices are (0,0,0), (1,0,0), (0,0,1) and (0,1,0), so face 0 gets
    // the normal (0, -1, 0) and face 1 gets (0, 0, -1). Vertex 0 sums them to (0, -1, -1), which
    // normalises to -1/sqrt(2) in y and z. The third face has no area and must yield a zero
    // normal, not the result of dividing by a zero length.
    mesh.faces = {{0, 1, 2}, {0, 3, 1}, {0, 0, 1}};
    Scene* scene = LoadBytes(tds::BuildMeshes({mesh}));
    MeshObject* m = MeshNamed(scene, "ballenv");
    ASSERT_NE(m, nullptr);
    // File triangle (0,0,0) (1,0,0) (0,1,0) lies in Y-up's XZ plane: normal along -y.
    EXPECT_FLOAT_EQ(m->faces[0].normal.y, -1.0f);
    EXPECT_EQ(m->faces[2].normal.x, 0.0f);
    EXPECT_EQ(m->faces[2].normal.y, 0.0f);
    EXPECT_EQ(m->faces[2].normal.z, 0.0f);
    EXPECT_EQ(m->vertices[4].normal.z, 1.0f);  // unused vertex
    // Vertex 0 and 1: both real faces (and the degenerate one) averaged.
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(m->vertices[0].normal.y, -h, 1e-6);
    EXPECT_NEAR(m->vertices[0].normal.z, -h, 1e-6);
    EXPECT_FLOAT_EQ(m->vertices[2].normal.y, -1.0f);
    // Without the marker no vertex normal is computed.
    mesh.name = "ball";
    m = MeshNamed(LoadBytes(tds::BuildMeshes({mesh})), "ball");
    // The unused vertex tells the two cases apart: its z is 1 when the normal pass has run and 0
    // when it has not.
    EXPECT_EQ(m->vertices[4].normal.z, 0.0f);
}

TEST(SceneMesh, VertexNormalsEqualTheFaceByVertexSums) {
    // A pseudo-random closed-ish mesh: the incident-face lists must add exactly the same
    // normals in the same order as testing every face against every vertex.
    tds::Mesh mesh;
    mesh.name = "blobenv";
    uint32_t seed = 12345;
    // The fixed seed and wrapping unsigned arithmetic repeat the same mesh on each run. Braced
    // lists evaluate left to right, so the draws also land in the same order whatever the
    // compiler.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 60; ++i) {
        mesh.vertices.push_back({static_cast<float>(next() % 1000) / 7.0f,
                                 static_cast<float>(next() % 1000) / 11.0f,
                                 static_cast<float>(next() % 1000) / 13.0f});
    }
    for (int i = 0; i < 300; ++i) {
        // Corners are drawn below 60, the vertex count, so the loader has no face to drop and the
        // indices stay comparable.
        mesh.faces.push_back({static_cast<uint16_t>(next() % 60),
                              static_cast<uint16_t>(next() % 60),
                              static_cast<uint16_t>(next() % 60)});
    }
    MeshObject* m = MeshNamed(LoadBytes(tds::BuildMeshes({mesh})), "blobenv");
    ASSERT_NE(m, nullptr);
    for (uint32_t v = 0; v < m->vertexCount; ++v) {
        Vec3 sum = {0, 0, 0};
        int count = 0;
        for (uint32_t f = 0; f < m->faceCount; ++f) {
            const Face& face = m->faces[f];
            const Vertex* p = &m->vertices[v];
            // A face is added once even if it names this vertex at two corners.
            if (face.a == p || face.b == p || face.c == p) {
                Vec3 t;
                VecAdd(sum, face.normal, t);
                sum = t;
                ++count;
            }
        }
        // The count decides here, not a zero sum: a vertex touched by degenerate faces alone also
        // sums to zero but still goes through VecNormalize.
        if (count == 0) {
            sum = {0, 0, 1};
        } else {
            VecNormalize(sum);
        }
        // The comparison is by bytes. Float addition depends on order, so adding the same normals
        // in another sequence can change the last bit and fail, and 0 and -0 differ here too.
        EXPECT_EQ(std::memcmp(&sum, &m->vertices[v].normal, sizeof sum), 0) << v;
    }
}

TEST(SceneWalk, UnknownEmptyAndRepeatedChunks) {
    TdsWriter w;
    w.Begin(0x0002);  // version, unknown at top level
    w.U32(3);
    w.End();
    w.Begin(tds::kMain);
    w.Begin(0x0100);  // unknown under Main, next sibling still read
    w.F32(1);
    w.End();
    w.Begin(0x4111);  // vertex flag list: skipped
    w.U16(0);
    w.End();
    w.Begin(tds::kObjectMesh);
    tds::WriteMesh(w, tds::Quad("one"));
    w.End();
    w.End();
    // A second Main: walked into the same scene.
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    // The camera goes before the zero-length header because nothing after that header is read at
    // this level. Behind it, the camera would be lost like the mesh, and the load would fail for
    // want of one.
    tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    w.RawHeader(tds::kObjectBlock, 0);  // zero length: ends this level
    tds::WriteMesh(w, tds::Quad("lost"));
    w.End();
    w.End();
    Scene* scene = LoadBytes(w.Data());
    EXPECT_NE(MeshNamed(scene, "one"), nullptr);
    EXPECT_NE(scene->camera, nullptr);
    EXPECT_EQ(MeshNamed(scene, "lost"), nullptr);
    EXPECT_EQ(NodesOf(scene, NODE_MESH).size(), 1u);
}

// Chunks whose data the scene does not keep are skipped, never walked into: a payload that
// happens to look like a light chunk makes no light and leaves the mesh its faces.
TEST(SceneWalk, SkippedChunksAreNotWalkedInto) {
    // Each id wraps a well-formed light chunk and sits between the mesh's vertex list and face
    // list. Walking in would find the light; skipping by length lands on the face list.
    for (uint16_t id : {0x4111, 0x4165, 0x4170, 0x7001}) {
        SCOPED_TRACE(id);
        TdsWriter w;
        w.Begin(tds::kMain);
        w.Begin(tds::kObjectMesh);
        tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
        w.Begin(tds::kObjectBlock);
        w.Name("box");
        w.Begin(tds::kTriMesh);
        w.Begin(tds::kVertexList);
        w.U16(3);
        for (int i = 0; i < 9; ++i) {
            w.F32(static_cast<float>(i == 0 || i == 4));
        }
        w.End();
        w.Begin(id);
        w.Begin(tds::kLight);
        for (int i = 0; i < 3; ++i) {
            w.F32(1);
        }
        w.End();
        w.End();
        w.Begin(tds::kFaceList);
        // One face with corners 0, 1 and 2, then its fourth word.
        for (uint16_t v : {1, 0, 1, 2, 0}) {
            w.U16(v);
        }
        w.End();
        w.End();
        w.End();
        w.End();
        w.End();
        Scene* scene = LoadBytes(w.Data());
        EXPECT_EQ(scene->lightCount, 0u);
        EXPECT_TRUE(NodesOf(scene, NODE_LIGHT).empty());
        ASSERT_NE(MeshNamed(scene, "box"), nullptr);
        EXPECT_EQ(MeshNamed(scene, "box")->faceCount, 1u);
        // A light brings a face of its own, so walking into the payload would raise this to 2.
        EXPECT_EQ(scene->faceCount, 1u);
    }
}

TEST(SceneWalk, LoadingTwiceNumbersOn) {
    auto bytes = tds::BuildMeshes({tds::Quad("a"), tds::Quad("b")});
    Scene* first = LoadBytes(bytes);
    Scene* second = LoadBytes(bytes);
    ASSERT_NE(first, second);
    // The first scene is read after the second load, so loading must leave the objects of earlier
    // scenes in place.
    MeshObject* a1 = MeshNamed(first, "a");
    MeshObject* a2 = MeshNamed(second, "a");
    EXPECT_NE(a1, a2);
    EXPECT_EQ(a2->id, a1->id + 3);  // two meshes and a camera in between
    EXPECT_EQ(NodesOf(second, NODE_MESH).size(), 2u);
    EXPECT_EQ(SceneLoader.scene, second);
}

// Each load lets go of the active scene's lists (the renderer's copy of a scene's head), as the
// loader did when it called the renderer itself; before any activation there is nothing to let go.
TEST(SceneWalk, LoadingResetsTheActiveScenesLists) {
    auto bytes = tds::BuildMeshes({tds::Quad("a")});
    Scene* shown = LoadBytes(bytes);
    ActivateScene(shown);
    ASSERT_NE(ActiveScene.nodes, nullptr);
    ASSERT_GT(ActiveScene.faceCount, 0u);
    LoadBytes(bytes);
    EXPECT_EQ(ActiveScene.nodes, nullptr);
    EXPECT_EQ(ActiveScene.hierarchy, nullptr);
    EXPECT_EQ(ActiveScene.faceCount, 0u);
    EXPECT_EQ(ActiveScene.camera, shown->camera);  // the rest of the head stays
}

TEST(SceneWalk, HostileLengthsAndNestingEndCleanly) {
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteCamera(w, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    // A header takes 6 bytes, a 2-byte id and a 4-byte length, so a length of 3 would place the
    // next chunk inside this header.
    w.RawHeader(0x3D3D, 3);  // below the header's own size
    w.End();
    w.End();
    EXPECT_NE(LoadBytes(w.Data())->camera, nullptr);

    TdsWriter deep;  // nested far deeper than any exporter writes
    for (int i = 0; i < 5000; ++i) {
        // The length shrinks by one header per level, so each chunk ends exactly where its parent
        // claims to, and comparing child with parent finds nothing wrong. The stream has no camera
        // and has to fail in any case; what matters is that it does so through the hook instead of
        // exhausting the stack.
        deep.RawHeader(tds::kMain, 0xFFFFFFFFu - static_cast<uint32_t>(i) * 6);
    }
    EXPECT_THROW(LoadBytes(deep.Data()), SceneFatal);

    TdsWriter huge;  // counts far beyond what the chunk holds
    huge.Begin(tds::kMain);
    huge.Begin(tds::kObjectMesh);
    huge.Begin(tds::kObjectBlock);
    huge.Name("big");
    huge.Begin(tds::kTriMesh);
    huge.Begin(tds::kVertexList);
    // The list claims 65535 vertices, but 4 bytes follow and one vertex takes 12, so none is kept.
    // The face list claims as many with no data at all. The camera written last shows that the
    // walk resumes after both.
    huge.U16(0xFFFF);
    huge.F32(1);
    huge.End();
    huge.Begin(tds::kFaceList);
    huge.U16(0xFFFF);
    huge.End();
    huge.End();
    huge.End();
    tds::WriteCamera(huge, "cam", {0, 0, 0}, {0, 1, 0}, 0, 50);
    huge.End();
    huge.End();
    Scene* scene = LoadBytes(huge.Data());
    EXPECT_EQ(MeshNamed(scene, "big")->vertexCount, 0u);
    EXPECT_EQ(scene->faceCount, 0u);
    EXPECT_NE(scene->camera, nullptr);
}

TEST(SceneWalk, LongNamesAreCut) {
    // MeshNamed compares whole strings, so the lookup succeeds only if exactly 127 characters were
    // kept.
    std::string name(300, 'x');
    Scene* scene = LoadBytes(tds::BuildMeshes({tds::Quad(name)}));
    EXPECT_NE(MeshNamed(scene, std::string(127, 'x')), nullptr);
}

TEST(SceneFatalDeathTest, NoCameraAndMissingFile) {
    auto noCamera = tds::BuildMeshes({tds::Quad("a")}, false);
    EXPECT_EXIT(
        {
            std::FILE* f = fmemopen(noCamera.data(), noCamera.size(), "rb");
            LoadSceneFromFile(f, 9);
        },
        testing::ExitedWithCode(1), "^Druml Error : No Camera Defined\\.\n\n$");
    EXPECT_EXIT(LoadScene("scenes\\missing.3ds", 9), testing::ExitedWithCode(1),
                "^Druml Error : Cant open scenes.missing\\.3ds !\n\n$");
    // A camera cut off by the end of the file is no camera.
    auto cut = tds::Build({});
    cut.resize(cut.size() - 30);
    EXPECT_THROW(LoadBytes(cut), SceneFatal);
}
