// The scenes through the demo's own loader: within the show's limits, and together using
// every path of the renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "anim/track.h"
#include "content/pack.h"
#include "content/scene_builder.h"
#include "display/display.h"
#include "platform/files.h"
#include "scene/scene_loader.h"

namespace fs = std::filesystem;

namespace {

const char* const kScenes[] = {"scenes\\cred.3ds", "scenes\\bah.3ds", "scenes\\bah2.3ds",
                               "scenes\\dog.3ds", "scenes\\bird.3ds"};

// One pack serves every test in the suite. Tests reach it by passing root_ to SetDataRoot before
// loading, and it is removed after the last one.
class PackScenes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("druml-pack-scenes-" + std::to_string(getpid()));
        std::string error;
        ASSERT_TRUE(content::WritePack(root_.string(), error)) << error;
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    static fs::path root_;
};
fs::path PackScenes::root_;

// Counts levels, not nodes: a leaf is 1, and a node with a child and a grandchild is 3. Siblings
// only compete for the deepest branch.
int Depth(const HierarchyNode* n) {
    int deepest = 0;
    for (const HierarchyNode* c = n->firstChild; c; c = c->nextSibling) {
        deepest = std::max(deepest, Depth(c));
    }
    return deepest + 1;
}

// One instance collects what all the scenes use. Flags are only ever switched on and depth only
// grows, so a feature found in one scene counts for the whole pack.
struct Coverage {
    bool perspective = false, affine = false, envmap = false, twoSided = false, dummy = false;
    bool hideTrack = false, morph = false, roll = false, fov = false, lightPath = false;
    bool loopTrack = false, onceTrack = false, tcb = false, easing = false;
    int depth = 0;
};

// Accepts null because a node may lack a track. A track without keys still records its loop mode
// but adds nothing for the key parameters.
void NoteTrack(const Track* t, Coverage& c) {
    if (!t) {
        return;
    }
    (t->mode ? c.loopTrack : c.onceTrack) = true;
    for (int i = 0; i < t->keyCount; ++i) {
        const KeyParams& p = t->keys[i].params;
        c.tcb = c.tcb || p.tension != 0 || p.continuity != 0 || p.bias != 0;
        c.easing = c.easing || p.easeTo != 0 || p.easeFrom != 0;
    }
}

TEST_F(PackScenes, ScenesUseEveryRendererPathWithinTheLimits) {
    SetDataRoot(root_.string());
    // Geometry and tracks are enough here, and this test does not set up the aligned pool that the
    // binding test prepares first. The option is global, so a test that needs textures must set it
    // itself.
    SceneLoadOptions.bindTextures = false;
    Coverage cov;
    for (const char* file : kScenes) {
        SCOPED_TRACE(file);
        Scene* s = LoadScene(file, 9);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->camera, nullptr);
        EXPECT_GE(s->faceCount, 300u);
        EXPECT_LE(s->faceCount, 6000u);
        EXPECT_GT(s->frameSpan, 200.0f);
        for (SceneNode* n = s->nodes; n; n = n->next) {
            // The cast below is only valid for type 0, whose object is a mesh.
            if (n->type != 0) {
                continue;
            }
            auto* m = static_cast<MeshObject*>(n->object);
            cov.dummy = cov.dummy || (m->state & STATE_DUMMY);
            // Render flags on a mesh without faces are not counted, as nothing would be drawn
            // through that path.
            if (m->faceCount > 0) {
                cov.perspective = cov.perspective || (m->renderFlags & RENDER_PERSPECTIVE);
                cov.affine = cov.affine || (m->renderFlags & RENDER_AFFINE);
                cov.envmap = cov.envmap || (m->renderFlags & RENDER_ENVMAP);
                cov.twoSided = cov.twoSided || (m->renderFlags & RENDER_TWO_SIDED);
            }
        }
        for (HierarchyNode* h = s->hierarchy; h; h = h->next) {
            cov.depth = std::max(cov.depth, Depth(h));
            // The kind decides what the untyped tracks pointer refers to: 0 is an object, 1 a
            // camera and 3 a point. Other kinds count only towards the depth; casting them here
            // would misread memory.
            if (h->kind == 0) {
                auto* t = static_cast<ObjectTracks*>(h->tracks);
                auto* m = static_cast<MeshObject*>(h->object);
                NoteTrack(t->position, cov);
                NoteTrack(t->rotation, cov);
                EXPECT_NE(t->scale, nullptr) << "a mesh without scale keys collapses";
                cov.hideTrack = cov.hideTrack || t->hide;
                // Each key's shape must match the vertex and face counts of the mesh that carries
                // the track, so editing a morphing mesh means editing its shapes too.
                if (t->morph) {
                    cov.morph = true;
                    for (int i = 0; i < t->morph->keyCount; ++i) {
                        const MeshObject* shape = t->morph->keys[i].shape;
                        ASSERT_NE(shape, nullptr);
                        EXPECT_EQ(shape->vertexCount, m->vertexCount);
                        EXPECT_EQ(shape->faceCount, m->faceCount);
                        EXPECT_TRUE(shape->state & STATE_HIDDEN) << "morph shapes are not drawn";
                    }
                }
            } else if (h->kind == 1) {
                auto* t = static_cast<CameraTracks*>(h->tracks);
                NoteTrack(t->position, cov);
                cov.roll = cov.roll || t->roll;
                // A single key would hold the field of view constant, so at least two are needed
                // to count as a change.
                cov.fov = cov.fov || (t->fov && t->fov->keyCount > 1);
            } else if (h->kind == 3) {
                cov.lightPath = cov.lightPath || static_cast<PointTracks*>(h->tracks)->position;
            }
        }
    }
    // Checked after the loop because no one scene has to use everything; moving a feature out of
    // the only scene that has it fails here.
    EXPECT_TRUE(cov.perspective && cov.affine && cov.envmap && cov.twoSided);
    EXPECT_TRUE(cov.dummy);
    EXPECT_GE(cov.depth, 3);
    EXPECT_TRUE(cov.hideTrack && cov.morph && cov.roll && cov.fov && cov.lightPath);
    EXPECT_TRUE(cov.loopTrack && cov.onceTrack && cov.tcb && cov.easing);
}

TEST_F(PackScenes, AllFiveBindTheirTexturesWithinThePool) {
    // Texture binding ends the program on a missing picture or an exhausted pool.
    EXPECT_EXIT(
        {
            SetDataRoot(root_.string());
            SceneLoadOptions.bindTextures = true;
            InitAlignedPool();
            for (const char* file : kScenes) {
                // The pool is set up once, before the loop, so the five scenes are loaded against
                // the same pool. The result is not looked at: reaching the exit with status 0 is
                // what passes. All of this runs in the death test's child process, leaving the
                // parent's data root and options alone.
                LoadScene(file, 9);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Closed shapes wind their faces so the loader's normal points inwards; a tube seen from
// inside the other way round. The back-face rule then keeps the faces a viewer sees.
TEST(SceneBuilder, PrimitivesFaceTheirViewer) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*build)(content::MeshDesc&);
        bool fromInside;
    };
    const Case cases[] = {
        {"box",
         [](content::MeshDesc& m) {
             content::AddBox(m, {}, {1, 2, 3}, 2, 64);
         },
         false},
        {"sphere",
         [](content::MeshDesc& m) {
             content::AddSphere(m, {}, {1, 1, 2}, 8, 6, 1);
         },
         false},
        {"cone", [](content::MeshDesc& m) { content::AddCone(m, {}, 1, 2, 8); }, false},
        {"tube", [](content::MeshDesc& m) { content::AddTube(m, {}, 2, 10, 8, 4, 1, true); }, true},
    };
    for (const Case& c : cases) {
        content::MeshDesc m;
        c.build(m);
        ASSERT_FALSE(m.faces.empty()) << c.name;
        // This point must lie inside each closed shape, since the sign test below measures against
        // it. A changed box, sphere or cone has to keep it enclosed.
        content::V3 middle = c.fromInside ? content::V3{} : content::V3{0, 0.5, 0};
        for (const content::Face3& f : m.faces) {
            content::V3 centroid =
                (m.vertices[f.a] + m.vertices[f.b] + m.vertices[f.c]) * (1.0 / 3);
            // Taking the tube's axis at the face's own z leaves a purely radial difference: a
            // centroid at (2, 0, 5) is compared with (0, 0, 5), giving (-2, 0, 0).
            content::V3 axisPoint = c.fromInside ? content::V3{0, 0, centroid.z} : middle;
            // Positive means the normal points towards the axis point, as closed shapes need. A
            // zero, as from a degenerate face, fails a closed shape but passes the tube.
            double d = content::Dot(m.LoaderNormal(f), axisPoint - centroid);
            EXPECT_EQ(d > 0, !c.fromInside) << c.name;
        }
    }
}

// Baked light lives in texture regions: a face that strayed across a band or quadrant border
// (or wrapped round the texture) would smear a whole other region across itself.
TEST(SceneBuilder, LitPrimitivesKeepEachFaceInItsRegion) {
    const content::V3 light{-0.45, 0.8, -0.4};
    content::MeshDesc box, floor, dome;
    content::AddLitBox(box, {1, 2, 3}, {0.5, 2, 1}, light);
    // The callback picks one of four quadrants from the signs of x and z: x = 1, z = -1 gives 1,
    // and both positive gives 3.
    content::AddQuadrantFloor(floor, {}, 8, 4,
                              [](double x, double z) { return (x > 0 ? 1 : 0) + (z > 0 ? 2 : 0); });
    content::AddSkyDome(dome, 100, 12, 5, 15);
    struct Case {
        const char* name;
        const content::MeshDesc* mesh;
        double regionWidth, regionHeight;  // texels; 0 for no limit
        content::V3 inside;                // a point every face turns its back to
        bool fromInside;
    };
    const Case cases[] = {
        {"lit box", &box, 64, 256, {1, 2, 3}, false},
        {"quadrant floor", &floor, 128, 128, {0, -1, 0}, false},
        {"sky dome", &dome, 0, 256, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const content::MeshDesc& m = *c.mesh;
        ASSERT_FALSE(m.faces.empty());
        std::set<int> regions;
        for (const content::Face3& f : m.faces) {
            const uint16_t corners[3] = {f.a, f.b, f.c};
            // -1 marks that no corner has been seen, so the first corner sets the region and the
            // other two must agree with it.
            int regionU = -1, regionV = -1;
            for (uint16_t v : corners) {
                const auto& t = m.texels[v];
                EXPECT_GE(t[1], 0.0);
                EXPECT_LE(t[1], 256.0);
                // A width of 0 means no regions, as for the dome; skipping it also avoids dividing
                // by zero.
                if (c.regionWidth > 0) {
                    // A corner exactly on a border counts as the next region: with a width of 64,
                    // u = 63.9 gives 0 and u = 64 gives 1. Faces therefore have to stop short of
                    // their region's far edge.
                    int ru = static_cast<int>(t[0] / c.regionWidth);
                    int rv = static_cast<int>(t[1] / c.regionHeight);
                    EXPECT_TRUE(regionU < 0 || (ru == regionU && rv == regionV));
                    regionU = ru;
                    regionV = rv;
                }
            }
            // Packs both indices into one number, unique while regionU stays below 8: column 1 of
            // row 1 becomes 9.
            regions.insert(regionV * 8 + regionU);
            content::V3 centroid =
                (m.vertices[f.a] + m.vertices[f.b] + m.vertices[f.c]) * (1.0 / 3);
            // Doubling the centroid gives a point further out from the origin, so the dome's
            // normals must point outwards, away from a viewer inside.
            content::V3 away = c.fromInside ? centroid * 2.0 : c.inside;
            if (c.name == std::string("quadrant floor")) {
                // A flat floor has no interior, so its value serves as an offset instead of a
                // point. The difference is then (0, -1, 0) for each face, and the normal must
                // point down for a viewer above.
                away = centroid + c.inside;
            }
            EXPECT_GT(content::Dot(m.LoaderNormal(f), away - centroid), 0);
        }
        if (c.regionWidth > 0) {
            // Guards against a builder that passes the checks above by putting all its faces in
            // one region.
            EXPECT_GE(regions.size(), 3u) << "light and place pick different regions";
        }
    }
}

}  // namespace
