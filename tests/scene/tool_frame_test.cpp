// druml-tool's --frame: stepping a scene to a frame, whole periods skipped, gives exactly what
// an update at every frame gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/render.h"
#include "tests/scene/scene_test_support.h"

// The stepping belongs to the druml-tool program, not to a library: compile it in here.
#include "app/tool_frame.cpp"

using tds::Key;

namespace {

Key At(uint16_t frame, std::vector<float> value) {
    return tds::ValueKey(frame, std::move(value));
}

constexpr uint16_t kLoop = 2;

// Meshes a, b, c, camera "cam" and light "lamp", animated by looping tracks (periods 30, 20, 40
// and 25 frames) and by tracks that play once (hide keys included, the last long after the others
// end). c is a child of a; with `drift` it has no position track, so its position is composed again
// every frame and never repeats.
std::vector<uint8_t> AnimatedScene(bool drift) {
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    for (const char* name : {"a", "b", "c"}) {
        tds::WriteMesh(w, tds::Quad(name));
    }
    tds::WriteCamera(w, "cam", {0, -20, 0}, {0, 0, 0}, 0, 50);
    tds::WriteLight(w, "lamp", {0, 0, 5});
    w.End();
    w.Begin(tds::kKeyframer);
    tds::WriteFrames(w, 0, 100);
    tds::BeginNode(w, tds::kTrackInfo, 0, "a");
    tds::WriteKeys(w, tds::kPositionKeys, {At(0, {0, 0, 0}), At(10, {3, 1, 0}), At(30, {0, 0, 0})},
                   kLoop);
    tds::WriteKeys(w, tds::kRotationKeys, {At(0, {0, 0, 0, 1}), At(40, {1.5f, 0, 0, 1})});
    tds::WriteKeys(w, tds::kScaleKeys, {At(0, {1, 1, 1})});
    w.End();
    tds::BeginNode(w, tds::kTrackInfo, 1, "b");
    tds::WriteKeys(w, tds::kPositionKeys, {At(0, {0, 0, 0}), At(60, {5, 5, 5})});
    tds::WriteKeys(w, tds::kScaleKeys, {At(0, {1, 1, 1}), At(20, {2, 1, 1})}, kLoop);
    // Hide keys pass one per update: a run of them long after the rest has settled must be
    // met by as many updates.
    std::vector<Key> hide = {At(5, {}), At(50, {}), At(51, {})};
    for (uint16_t k = 0; k < 60; ++k) {
        hide.push_back(At(static_cast<uint16_t>(3000 + 2 * k), {}));
    }
    tds::WriteKeys(w, tds::kHideKeys, hide);
    w.End();
    tds::BeginNode(w, tds::kTrackInfo, 2, "c", 0);
    if (!drift) {
        tds::WriteKeys(w, tds::kPositionKeys, {At(0, {1, 0, 0})});
    }
    tds::WriteKeys(w, tds::kScaleKeys, {At(0, {1, 1, 1})});
    w.End();
    tds::BeginNode(w, tds::kCameraTrack, 3, "cam");
    tds::WriteKeys(w, tds::kPositionKeys,
                   {At(0, {0, -20, 0}), At(15, {4, -18, 2}), At(40, {0, -20, 0})}, kLoop);
    tds::WriteKeys(w, tds::kFovKeys, {At(0, {45}), At(80, {60})});
    w.End();
    tds::BeginNode(w, tds::kTargetTrack, 4, "cam");
    tds::WriteKeys(w, tds::kPositionKeys, {At(0, {0, 0, 0}), At(70, {1, 0, 1})});
    w.End();
    tds::BeginNode(w, tds::kLightTrack, 5, "lamp");
    tds::WriteKeys(w, tds::kPositionKeys, {At(0, {0, 0, 5}), At(25, {2, 0, 5})}, kLoop);
    w.End();
    w.End();
    w.End();
    return w.Data();
}

template <typename T>
void Put(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// What a frame shows and what the next would start from: every node's animated values, the
// camera-space vertices of the meshes on screen, the lights', the projection.
std::vector<uint8_t> Outcome(const Scene* scene) {
    std::vector<uint8_t> out;
    for (const SceneNode* node = scene->nodes; node; node = node->next) {
        if (node->type == NODE_MESH) {
            const MeshObject& m = *static_cast<const MeshObject*>(node->object);
            Put(out, m.position);
            Put(out, m.rotation);
            Put(out, m.scale);
            Put(out, m.matrix);
            Put(out, m.state);
            if ((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) == 0) {
                for (uint32_t i = 0; i < m.vertexCount; ++i) {
                    Put(out, m.vertices[i].cameraPosition);
                }
            }
        } else if (node->type == NODE_CAMERA) {
            const Camera& c = *static_cast<const Camera*>(node->object);
            Put(out, c.position);
            Put(out, c.target);
            Put(out, c.fov);
            Put(out, c.viewMatrix);
        } else {
            Put(out, static_cast<const Light*>(node->object)->vertex.cameraPosition);
        }
    }
    for (const HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        ForEachTrack(*h, [&](const Track* t, bool) { Put(out, t ? t->cursor : -1); });
    }
    Put(out, ProjScaleX);
    Put(out, ProjScaleY);
    Put(out, FrameTime);
    return out;
}

Scene* Load(const std::vector<uint8_t>& bytes) {
    Scene* scene = LoadBytes(bytes);
    scene->palette = nullptr;  // nothing to upload: no display here
    return scene;
}

}  // namespace

TEST(ToolFrame, SteppingGivesWhatEveryFrameGives) {
    for (bool drift : {false, true}) {
        const std::vector<uint8_t> bytes = AnimatedScene(drift);
        for (double frame : {0.0, 7.5, 51.0, 100.0, 1234.25, 65535.0}) {
            SCOPED_TRACE(testing::Message() << "drift " << drift << ", frame " << frame);
            Scene* stepped = Load(bytes);
            const uint32_t updates = StepSceneTo(stepped, frame);
            const std::vector<uint8_t> fast = Outcome(stepped);

            Scene* reference = Load(bytes);
            ActivateScene(reference);
            for (double t = reference->firstFrame; t < frame; t += 1.0) {
                FrameTime = static_cast<float>(t);
                UpdateScene();
            }
            FrameTime = static_cast<float>(frame);
            UpdateScene();
            EXPECT_TRUE(fast == Outcome(reference));
            // Only the scene whose values repeat skips periods.
            const uint32_t all = static_cast<uint32_t>(std::ceil(frame)) + 1;
            if (drift || frame < 4000) {
                EXPECT_EQ(updates, all);
            } else {
                EXPECT_LT(updates, 5000u);
            }
        }
    }
}

TEST(ToolFrame, FrameNumbersAreSixteenBit) {
    const struct {
        const char* text;
        bool ok;
        double frame;
    } cases[] = {
        {"0", true, 0},      {"12.5", true, 12.5}, {"65535", true, 65535}, {"65535.5", false, 0},
        {"65536", false, 0}, {"1e9", false, 0},    {"-1", false, 0},       {"nan", false, 0},
        {"inf", false, 0},   {"", false, 0},       {"3x", false, 0},
    };
    for (const auto& c : cases) {
        double frame = -1;
        EXPECT_EQ(ParseToolFrame(c.text, "scene", frame), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(frame, c.frame) << c.text;
        }
    }
}
