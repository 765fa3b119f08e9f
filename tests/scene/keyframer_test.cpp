// The keyframer section: nodes, hierarchy, tracks and their side effects.
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <vector>

#include "anim/vecmath.h"
#include "scene/chunks.h"
#include "tests/scene/scene_test_support.h"

using tds::Key;
using tds::V3;

namespace {

// Main { meshes a (2 faces), b (2 faces), camera "cam", light "lamp" } then the keyframer
// section written by `keys`.
template <typename F>
Scene* LoadWithKeyframer(F keys) {
    // The mesh order and contents feed the counts checked below: two faces for each mesh and one
    // for the light make a scene total of 5 before any node hides something.
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteMesh(w, tds::Quad("a"));
    tds::WriteMesh(w, tds::Quad("b"));
    // A load that finds no camera ends in a fatal error, so this one is needed even by tests that
    // never look at it.
    tds::WriteCamera(w, "cam", {0, -10, 0}, {0, 0, 0}, 0, 50);
    tds::WriteLight(w, "lamp", {0, 0, 5});
    w.End();
    w.Begin(tds::kKeyframer);
    tds::WriteFrames(w, 0, 100);
    keys(w);
    w.End();
    w.End();
    return LoadBytes(w.Data());
}

// The components are in the file's Z-up order. The loader exchanges y and z, so a key written as
// (4, 5, 6) is read back as (4, 6, 5).
Key VectorKey(uint16_t frame, float x, float y, float z) {
    return tds::ValueKey(frame, {x, y, z});
}

// Scenes built node by node, as the handlers build them, each test's build its own.
class SceneHierarchy : public ::testing::Test {
  protected:
    // The node functions take no scene argument. They add to whichever scene was begun last, so
    // this has to run before a test adds anything.
    void SetUp() override { BeginSceneBuild(&scene); }
    // The scene is a member and dies with the fixture, so the builder is pointed away from it
    // while it still exists.
    void TearDown() override { BeginSceneBuild(nullptr); }
    Scene scene = {};
};

}  // namespace

// Parents are found by number, and every earlier node with that number gets the child. Node 2
// becomes first child of both 1s; node 3 then takes that place in both, with 2 as its sibling.
TEST_F(SceneHierarchy, ParentsByNumber) {
    AddHierarchyNode(HIER_OBJECT, 1, -1, nullptr, nullptr);
    AddHierarchyNode(HIER_OBJECT, 1, -1, nullptr, nullptr);
    AddHierarchyNode(HIER_OBJECT, 2, 1, nullptr, nullptr);  // child of both 1s
    AddHierarchyNode(HIER_OBJECT, 3, 1, nullptr, nullptr);  // in front of 2
    // Read as a signed parent number, 0x8000 is -32768. Negative parents mean a root, so the next
    // node must not attach to this one although the bits are equal.
    AddHierarchyNode(HIER_OBJECT, 0x8000, -1, nullptr, nullptr);
    AddHierarchyNode(HIER_OBJECT, 4, static_cast<int16_t>(0x8000), nullptr, nullptr);  // root
    AddHierarchyNode(HIER_OBJECT, 5, 5, nullptr, nullptr);  // never its own child
    LinkHierarchy();
    HierarchyNode* n[7];
    HierarchyNode* h = scene.hierarchy;
    // The list keeps the order of adding, so n[i] is the node made by call i above, whatever its
    // number.
    for (int i = 0; i < 7; ++i, h = h->next) {
        n[i] = h;
    }
    EXPECT_EQ(n[0]->firstChild, n[3]);
    EXPECT_EQ(n[1]->firstChild, n[3]);
    EXPECT_EQ(n[3]->nextSibling, n[2]);
    EXPECT_EQ(n[4]->firstChild, nullptr);
    EXPECT_EQ(n[6]->firstChild, nullptr);
    EXPECT_EQ(n[6]->prev, n[5]);
}

// A new build knows nothing of the last one, even in the same record (as a scene on the stack
// of one test and of the next may be): no names, no numbers, no children for the dead nodes.
TEST_F(SceneHierarchy, ANewBuildInTheSameRecordStartsEmpty) {
    MeshObject box = {};
    box.name = const_cast<char*>("box");
    AddNode(NODE_MESH, &box);
    AddHierarchyNode(HIER_OBJECT, 1, -1, nullptr, &box);
    LinkHierarchy();
    ASSERT_EQ(FindNamedNode("box"), scene.nodes);
    ASSERT_EQ(FindHierarchyNode(1), scene.hierarchy);
    // The old node is kept so that the end of the test can tell whether the second build still
    // reached it through its number.
    HierarchyNode* old = scene.hierarchy;

    // Clearing the record leaves its address unchanged, so the address cannot tell the two builds
    // apart. The look-ups have to be emptied by the call that begins the build.
    scene = {};
    BeginSceneBuild(&scene);
    EXPECT_EQ(FindNamedNode("box"), nullptr);
    EXPECT_EQ(FindHierarchyNode(1), nullptr);
    AddHierarchyNode(HIER_OBJECT, 1, -1, nullptr, nullptr);
    AddHierarchyNode(HIER_OBJECT, 2, 1, nullptr, nullptr);
    LinkHierarchy();
    ASSERT_NE(scene.hierarchy, nullptr);
    EXPECT_EQ(scene.hierarchy->firstChild, scene.hierarchy->next);
    // Both builds used the number 1. A leftover entry for it would have given the old node the new
    // child as well.
    EXPECT_EQ(old->firstChild, nullptr);
}

// The loader's look-ups answer as walks of the lists from their heads do: many nodes sharing
// numbers and names, parents before and after their children, renames.
TEST_F(SceneHierarchy, LookUpsAgreeWithListWalks) {
    // A fixed seed gives the same nodes and names on every run, so a failing index can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        // The unsigned product wraps at 32 bits by design. The result comes from the upper half,
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Each child is put in front of the children of every earlier node with its parent's
    // number, in list order, one after the other.
    struct Reference {
        uint16_t id;
        // Links are indices into ref, with -1 for none, so they stay valid while the vector grows.
        int first = -1;
        int sibling = -1;
    };
    std::vector<Reference> ref;
    // Both -1 and 0x8000 are negative here and make roots; the other four values match the numbers
    // 0 to 3 handed out below, each shared by about 100 of the 400 nodes.
    const int16_t parents[] = {-1, 0, 1, 2, 3, static_cast<int16_t>(0x8000)};
    for (int i = 0; i < 400; ++i) {
        const uint16_t id = static_cast<uint16_t>(next(4));
        const int16_t parent = parents[next(6)];
        AddHierarchyNode(HIER_OBJECT, id, parent, nullptr, nullptr);
        ref.push_back({id});
        // Stopping before i keeps a node from being its own parent and ignores parents that come
        // later.
        for (int p = 0; p < i && parent >= 0; ++p) {
            if (ref[p].id == static_cast<uint16_t>(parent)) {
                // The sibling is overwritten for each matching parent, so the last one decides.
                // With parents at 0 and 2 and children at 1 and 3, node 3 first gets sibling 1
                // from parent 0, then -1 from parent 2, whose list was still empty.
                ref[i].sibling = ref[p].first;
                ref[p].first = i;
            }
        }
    }
    LinkHierarchy();
    std::vector<HierarchyNode*> nodes;
    for (HierarchyNode* h = scene.hierarchy; h; h = h->next) {
        nodes.push_back(h);
    }
    // The loop below indexes both vectors with one counter, so a difference in size has to stop
    // the test here.
    ASSERT_EQ(nodes.size(), ref.size());
    auto at = [&nodes](int i) { return i < 0 ? nullptr : nodes[i]; };
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->firstChild, at(ref[i].first)) << i;
        EXPECT_EQ(nodes[i]->nextSibling, at(ref[i].sibling)) << i;
    }
    // Number 4 is never handed out, so its walk runs off the list and the look-up must return null
    // too.
    for (uint16_t id = 0; id < 5; ++id) {
        HierarchyNode* first = scene.hierarchy;
        while (first && first->nodeId != id) {
            first = first->next;
        }
        EXPECT_EQ(FindHierarchyNode(id), first) << id;
    }

    const char* names[] = {"box", "Box", "BOX", "b0x", "cam", ""};
    // Sized once and never grown: the scene's nodes keep pointers to these elements.
    std::vector<MeshObject> meshes(60);
    for (MeshObject& mesh : meshes) {
        // A pick of 6 means a null name, which differs from the empty string: "" can be found by
        // name, null cannot.
        const uint32_t pick = next(7);
        mesh.name = pick < 6 ? const_cast<char*>(names[pick]) : nullptr;
        AddNode(NODE_MESH, &mesh);
    }
    for (int round = 0; round < 40; ++round) {
        MeshObject& renamed = meshes[next(60)];
        const uint32_t pick = next(7);
        // The name is changed through this call and not by writing the field, so that the name
        // look-up can follow. The same mesh may be renamed several times, also to the name it
        // already has.
        SetObjectName(NODE_MESH, &renamed, pick < 6 ? const_cast<char*>(names[pick]) : nullptr);
        for (const char* name : {"box", "BoX", "b0x", "CAM", "", "none"}) {
            SceneNode* expected = scene.nodes;
            while (expected &&
                   !(static_cast<MeshObject*>(expected->object)->name &&
                     strcasecmp(static_cast<MeshObject*>(expected->object)->name, name) == 0)) {
                expected = expected->next;
            }
            // Among equal names the first in list order wins, so a rename can both uncover a later
            // mesh and put an earlier one in front.
            EXPECT_EQ(FindNamedNode(name), expected) << round << " " << name;
        }
    }
}

TEST(SceneKeyframer, NodesTracksAndFrames) {
    Scene* scene = LoadWithKeyframer([](TdsWriter& w) {
        tds::BeginNode(w, tds::kTrackInfo, 0, "a");
        tds::WriteKeys(w, tds::kPositionKeys, {VectorKey(0, 1, 2, 3), VectorKey(50, 4, 5, 6)}, 3);
        tds::WriteKeys(w, tds::kScaleKeys, {VectorKey(0, 1, 1, 1)}, 4);
        w.End();
        // Parent 0 makes this a child of "a". No mesh has this name; the node gets a mesh of its
        // own, without faces, named by the chunk inside.
        tds::BeginNode(w, tds::kTrackInfo, 1, "$$$DUMMY", 0);
        w.Begin(tds::kDummyName);
        w.Name("helper");
        w.End();
        w.End();
        tds::BeginNode(w, tds::kCameraTrack, 2, "cam");
        tds::WriteKeys(w, tds::kRollKeys, {tds::ValueKey(0, {30})});
        tds::WriteKeys(w, tds::kFovKeys, {tds::ValueKey(0, {45}), tds::ValueKey(10, {60})});
        w.End();
        // Camera and target nodes name the same object and are told apart only by their kind.
        tds::BeginNode(w, tds::kTargetTrack, 3, "cam");
        tds::WriteKeys(w, tds::kPositionKeys, {VectorKey(0, 0, 0, 0)});
        w.End();
        // The light was written as "lamp", so this also checks that case is ignored.
        tds::BeginNode(w, tds::kLightTrack, 4, "LAMP");
        tds::WriteKeys(w, tds::kPositionKeys, {VectorKey(0, 0, 0, 0)});
        w.End();
        tds::BeginNode(w, 0xB001, 5, "ambient");  // names nothing: ignored
        w.End();
    });
    EXPECT_EQ(scene->firstFrame, 0);
    EXPECT_EQ(scene->lastFrame, 100);
    EXPECT_EQ(scene->frameSpan, 100.0f);
    MeshObject* a = MeshNamed(scene, "a");
    HierarchyNode* node = HierarchyOf(scene, a, HIER_OBJECT);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->nodeId, 0);
    auto* tracks = static_cast<ObjectTracks*>(node->tracks);
    ASSERT_NE(tracks->position, nullptr);
    EXPECT_EQ(tracks->position->keyCount, 2);
    EXPECT_EQ(tracks->position->mode, TRACK_LOOP);
    EXPECT_EQ(tracks->position->keys[1].value[1], 6.0f);  // y and z exchanged
    EXPECT_EQ(tracks->position->lastFrame, 50);
    EXPECT_EQ(tracks->scale->mode, 0);
    EXPECT_EQ(tracks->rotation, nullptr);

    MeshObject* dummy = MeshNamed(scene, "helper");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->state, STATE_DUMMY);
    EXPECT_EQ(dummy->faceCount, 0u);
    EXPECT_EQ(dummy->id, 1u);
    EXPECT_EQ(node->firstChild, HierarchyOf(scene, dummy, HIER_OBJECT));

    Camera* cam = scene->camera;
    auto* camTracks = static_cast<CameraTracks*>(HierarchyOf(scene, cam, HIER_CAMERA)->tracks);
    // Roll is in degrees in the file and kept as negated radians: 30 * pi / 180 is about 0.5236.
    EXPECT_NEAR(camTracks->roll->keys[0].value[0], -0.5235988f, 1e-7);
    EXPECT_EQ(camTracks->fov->keys[1].value[0], 60.0f);
    ASSERT_NE(HierarchyOf(scene, cam, HIER_TARGET), nullptr);
    Light* lamp = static_cast<Light*>(NodesOf(scene, NODE_LIGHT)[0]->object);
    HierarchyNode* lampNode = HierarchyOf(scene, lamp, HIER_LIGHT);
    ASSERT_NE(lampNode, nullptr);
    EXPECT_NE(static_cast<PointTracks*>(lampNode->tracks)->position, nullptr);
    int count = 0;
    for (HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        ++count;
    }
    // Numbers 0 to 4 each made a node; number 5 made none, yet still moved the counter checked
    // next.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(SceneLoader.objectCounter, 5u);  // left at the last number read
}

TEST(SceneKeyframer, TrackModesFromFlags) {
    // Either of the two lowest bits makes the track loop; 4 sets neither and leaves the mode 0.
    const struct {
        uint16_t flags;
        uint16_t mode;
    } cases[] = {{0, 0}, {1, TRACK_LOOP}, {2, TRACK_LOOP}, {3, TRACK_LOOP}, {4, 0}};
    for (const auto& c : cases) {
        Scene* scene = LoadWithKeyframer([&](TdsWriter& w) {
            tds::BeginNode(w, tds::kTrackInfo, 0, "a");
            tds::WriteKeys(w, tds::kPositionKeys, {VectorKey(0, 0, 0, 0)}, c.flags);
            w.End();
        });
        auto* tracks =
            static_cast<ObjectTracks*>(HierarchyOf(scene, MeshNamed(scene, "a"), 0)->tracks);
        EXPECT_EQ(tracks->position->mode, c.mode) << c.flags;
    }
}

TEST(SceneKeyframer, KeyFlagsChooseTheSplineFloats) {
    Scene* scene = LoadWithKeyframer([](TdsWriter& w) {
        tds::BeginNode(w, tds::kTrackInfo, 0, "a");
        // Each set flag bit announces one float before the value, in bit order. 0x0011 has two, so
        // 0.25 goes to tension and 0.75 to easeFrom. The 9.0 under 0x0020 must be read past
        // without landing in either.
        tds::WriteKeys(w, tds::kPositionKeys,
                       {tds::ValueKey(0, {1, 2, 3}, 0x0011, {0.25f, 0.75f}),
                        tds::ValueKey(10, {4, 5, 6}, 0x0020, {9.0f})});
        w.End();
    });
    auto* tracks = static_cast<ObjectTracks*>(HierarchyOf(scene, MeshNamed(scene, "a"), 0)->tracks);
    const TrackKey* keys = tracks->position->keys;
    EXPECT_EQ(keys[0].params.tension, 0.25f);
    EXPECT_EQ(keys[0].params.easeFrom, 0.75f);
    EXPECT_EQ(keys[0].params.continuity, 0.0f);
    EXPECT_EQ(keys[1].params.tension, 0.0f);
    EXPECT_EQ(keys[1].params.easeFrom, 0.0f);
    EXPECT_EQ(keys[1].value[0], 4.0f);  // the dropped float did not shift the value
}

TEST(SceneKeyframer, RotationKeysAccumulate) {
    const float quarter = static_cast<float>(PI_APPROX / 2);
    Scene* scene = LoadWithKeyframer([&](TdsWriter& w) {
        tds::BeginNode(w, tds::kTrackInfo, 0, "a");
        // Each key is an angle and an axis, relative to the key before it. The file's z axis
        // becomes y after the exchange.
        tds::WriteKeys(
            w, tds::kRotationKeys,
            {tds::ValueKey(0, {quarter, 0, 0, 1}), tds::ValueKey(10, {quarter, 0, 0, 1})});
        w.End();
    });
    auto* tracks = static_cast<ObjectTracks*>(HierarchyOf(scene, MeshNamed(scene, "a"), 0)->tracks);
    const TrackKey* keys = tracks->rotation->keys;
    // Stored keys are quaternions with w last, built from half the angle: 90 degrees gives sin 45
    // = cos 45 = sqrt(0.5), and the summed 180 degrees gives sin 90 = 1 and cos 90 = 0.
    const float h = std::sqrt(0.5f);
    // 90 degrees about y, then 180 degrees about y.
    EXPECT_NEAR(keys[0].value[0], 0, 1e-6);
    EXPECT_NEAR(keys[0].value[1], h, 1e-6);
    EXPECT_NEAR(keys[0].value[2], 0, 1e-6);
    EXPECT_NEAR(keys[0].value[3], h, 1e-6);
    EXPECT_NEAR(keys[1].value[1], 1, 1e-6);
    EXPECT_NEAR(keys[1].value[3], 0, 1e-6);
}

TEST(SceneKeyframer, HiddenObjectsAndHideTracks) {
    Scene* scene = LoadWithKeyframer([](TdsWriter& w) {
        // a: hidden with a hide track (restored); b: hidden twice without (subtracted once).
        tds::BeginNode(w, tds::kTrackInfo, 0, "a", -1, 0x0800);
        tds::WriteKeys(w, tds::kHideKeys, {tds::ValueKey(5, {}), tds::ValueKey(20, {})});
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 1, "b", -1, 0x0800);
        // A hide chunk without keys still attaches a track, but does not bring the mesh back.
        tds::WriteKeys(w, tds::kHideKeys, {});
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 2, "b", -1, 0x0800);
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 3, "b", -1, 0x0800);
        w.End();
    });
    MeshObject* a = MeshNamed(scene, "a");
    MeshObject* b = MeshNamed(scene, "b");
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(b->state, STATE_HIDDEN);
    // From 5 faces, a's 2 return with its hide track and b's 2 go once, leaving 3. Subtracting for
    // b's next node as well would leave 1.
    EXPECT_EQ(scene->faceCount, 2u + 1u);  // a's two faces and the light
    auto* ta = static_cast<ObjectTracks*>(HierarchyOf(scene, a, 0)->tracks);
    EXPECT_EQ(ta->hide->keyCount, 2);
    EXPECT_EQ(ta->hide->lastFrame, 20);
    EXPECT_EQ(ta->hide->cursor, 0);
    // Only the first of b's three nodes was given a hide chunk, so the look-up has to return that
    // one.
    auto* tb = static_cast<ObjectTracks*>(HierarchyOf(scene, b, 0)->tracks);
    ASSERT_NE(tb->hide, nullptr);
    EXPECT_EQ(tb->hide->lastFrame, 0);
}

TEST(SceneKeyframer, TracksThatAnimateNothingAreDropped) {
    Scene* scene = LoadWithKeyframer([](TdsWriter& w) {
        // Keys for a node number no node has.
        tds::BeginNode(w, tds::kTrackInfo, 7, "nobody");
        tds::WriteKeys(w, tds::kPositionKeys, {VectorKey(0, 1, 1, 1)});
        w.End();
        // A camera's name under an object track, a mesh's under a camera track.
        tds::BeginNode(w, tds::kTrackInfo, 8, "cam");
        w.End();
        tds::BeginNode(w, tds::kCameraTrack, 9, "a");
        w.End();
        // Morph keys: one naming nothing, one naming a camera, one good, one with a shape
        // too small for the mesh.
        tds::BeginNode(w, tds::kTrackInfo, 10, "a");
        // One key without a mesh rejects the whole track, even though the key for "b" is good.
        tds::WriteKeys(w, tds::kMorphKeys, {tds::MorphKey(0, "b"), tds::MorphKey(10, "ghost")});
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 11, "b");
        tds::WriteKeys(w, tds::kMorphKeys, {tds::MorphKey(0, "cam")});
        w.End();
        // This makes the faceless mesh that node 14 names as its morph shape.
        tds::BeginNode(w, tds::kTrackInfo, 12, "$$$DUMMY");
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 13, "a");
        tds::WriteKeys(w, tds::kMorphKeys, {tds::MorphKey(0, "b")});
        w.End();
        tds::BeginNode(w, tds::kTrackInfo, 14, "b");
        tds::WriteKeys(w, tds::kMorphKeys, {tds::MorphKey(0, "$$$DUMMY")});
        w.End();
        // A short key chunk: not attached.
        tds::BeginNode(w, tds::kTrackInfo, 15, "b");
        w.Begin(tds::kPositionKeys);
        w.U16(0);
        w.U32(0);
        w.End();
        w.End();
    });
    int nodes = 0;
    for (HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        ++nodes;
        EXPECT_EQ(h->kind, HIER_OBJECT);
    }
    EXPECT_EQ(nodes, 6);  // 10, 11, 12, 13, 14, 15
    MeshObject* a = MeshNamed(scene, "a");
    MeshObject* b = MeshNamed(scene, "b");
    // Node 13's accepted morph track sets this state; the rejected tracks on b leave its state at
    // 0.
    EXPECT_EQ(a->state, STATE_MORPH);
    EXPECT_EQ(b->state, 0);
    for (HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        auto* t = static_cast<ObjectTracks*>(h->tracks);
        EXPECT_EQ(t->position, nullptr);
        // Nodes 10 and 13 both animate "a", so the check goes by node number and not by mesh.
        EXPECT_EQ(t->morph != nullptr, h->nodeId == 13) << h->nodeId;
    }
}
