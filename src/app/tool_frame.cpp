#include "app/tool_frame.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "anim/track.h"
#include "records/scene.h"
#include "render/render.h"

namespace {

// Calls f(track, isHideTrack) for each track slot of a node.
template <typename F>
void ForEachTrack(const HierarchyNode& node, F f) {
    if (node.tracks == nullptr) {
        return;
    }
    switch (node.kind) {
        case HIER_OBJECT: {
            const ObjectTracks& t = *static_cast<const ObjectTracks*>(node.tracks);
            f(t.position, false);
            f(t.rotation, false);
            f(t.scale, false);
            f(t.hide, true);
            f(t.morph, false);
            break;
        }
        case HIER_CAMERA: {
            const CameraTracks& t = *static_cast<const CameraTracks*>(node.tracks);
            f(t.position, false);
            f(t.roll, false);
            f(t.fov, false);
            break;
        }
        case HIER_TARGET:
        case HIER_LIGHT:
            f(static_cast<const PointTracks*>(node.tracks)->position, false);
            break;
        default:
            break;
    }
}

// Whether, from the time `next` on, a track's result depends on the time at most through the
// time modulo `period` (0: not at all). A hide track does once every key has been passed, a
// track that plays once when it rests on its last key, a looping one always (it wraps at its
// last frame).
bool TrackSettled(const Track* track, bool hide, double next, uint64_t& period) {
    period = 0;
    if (track == nullptr || track->keys == nullptr || track->keyCount <= 0) {
        return true;
    }
    const int32_t last = track->keyCount - 1;
    if (hide) {
        return track->cursor > last;
    }
    if (track->keyCount == 1) {
        return true;
    }
    if (track->mode == TRACK_LOOP && track->lastFrame != 0) {
        period = static_cast<uint64_t>(std::llabs(track->lastFrame));
        return true;
    }
    return track->cursor == last && track->keys[last].frame <= next;
}

// Whether the whole animation is settled from `next` on; its period (the least common
// multiple of the tracks' ones) in `period`, or something above `limit` when that is larger.
bool AnimationSettled(double next, uint64_t limit, uint64_t& period) {
    period = 1;
    bool settled = true;
    for (const HierarchyNode* node = ActiveScene.hierarchy; node && settled; node = node->next) {
        ForEachTrack(*node, [&](const Track* track, bool hide) {
            uint64_t own = 0;
            settled = settled && TrackSettled(track, hide, next, own);
            if (own != 0 && period <= limit) {
                period = std::lcm(period, own);
            }
        });
    }
    return settled;
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void AppendCamera(std::vector<uint8_t>& out, const Camera& c) {
    Append(out, c.position);
    Append(out, c.target);
    Append(out, c.roll);
    Append(out, c.fov);
    Append(out, c.viewMatrix);
}

// Everything an animation step reads that an earlier step may have written: what the nodes
// animate, the track cursors, the camera and the projection factors.
std::vector<uint8_t> AnimationState() {
    std::vector<uint8_t> out;
    for (const HierarchyNode* node = ActiveScene.hierarchy; node; node = node->next) {
        if (node->object != nullptr) {
            switch (node->kind) {
                case HIER_OBJECT: {
                    const MeshObject& m = *static_cast<const MeshObject*>(node->object);
                    Append(out, m.position);
                    Append(out, m.rotation);
                    Append(out, m.scale);
                    Append(out, m.matrix);
                    Append(out, m.rotationMatrix);
                    Append(out, m.morphFrom);
                    Append(out, m.morphTo);
                    Append(out, m.morphWeight);
                    Append(out, m.state);
                    break;
                }
                case HIER_CAMERA:
                case HIER_TARGET:
                    AppendCamera(out, *static_cast<const Camera*>(node->object));
                    break;
                case HIER_LIGHT:
                    Append(out, static_cast<const Light*>(node->object)->vertex.position);
                    break;
                default:
                    break;
            }
        }
        ForEachTrack(*node, [&](const Track* track, bool) {
            Append(out, track != nullptr ? track->cursor : -1);
        });
    }
    if (ActiveScene.camera != nullptr) {
        AppendCamera(out, *ActiveScene.camera);
    }
    Append(out, ProjScaleX);
    Append(out, ProjScaleY);
    return out;
}

}  // namespace

bool ParseToolFrame(const char* text, const char* tool, double& frame) {
    char* end = nullptr;
    errno = 0;
    frame = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(frame >= 0.0 && frame <= kToolLastFrame)) {
        std::fprintf(stderr,
                     "druml-tool %s: --frame needs a frame number from 0 to 65535, not '%s'\n",
                     tool, text);
        return false;
    }
    return true;
}

uint32_t StepSceneTo(Scene* scene, double frame) {
    const uint32_t updates = StepSceneBefore(scene, frame);
    FrameTime = static_cast<float>(frame);
    UpdateScene();
    return updates + 1;
}

uint32_t StepSceneBefore(Scene* scene, double frame) {
    ActivateScene(scene);
    const float target = static_cast<float>(frame);
    const double first = scene->firstFrame;
    // The whole frame times first, first + 1, ... below the target.
    const double span = static_cast<double>(target) - first;
    const uint64_t count = span > 0.0 ? static_cast<uint64_t>(std::ceil(span)) : 0;
    uint64_t done = 0;
    uint32_t updates = 0;
    auto step = [&] {
        FrameTime = static_cast<float>(first + static_cast<double>(done));
        AnimateScene();
        ++done;
        ++updates;
    };
    // A frame that is not drawn needs no camera space. Once the animation depends on the time
    // only through the time modulo some period, a period that leaves every value as it found
    // it will do so again each time: the remaining whole periods are skipped.
    while (done < count) {
        uint64_t period = 0;
        if (!AnimationSettled(first + static_cast<double>(done), count, period)) {
            step();
            continue;
        }
        if (done + 2 * period > count) {
            break;
        }
        const std::vector<uint8_t> before = AnimationState();
        for (uint64_t i = 0; i < period; ++i) {
            step();
        }
        if (AnimationState() == before) {
            done += (count - done) / period * period;
            break;
        }
    }
    while (done < count) {
        step();
    }
    return updates;
}
