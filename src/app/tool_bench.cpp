// druml-tool bench [--data DIR] [--json]: frames per second of each of the show's scenes with
// no window and no pacing, and the fill rate of both span fillers.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_options.h"
#include "display/display.h"
#include "raster/raster_bench.h"
#include "render/frame.h"
#include "render/render.h"
#include "scene/scene_loader.h"

namespace {

// The scenes in the order the show plays them.
constexpr const char* kShowScenes[] = {"scenes\\cred.3ds", "scenes\\bah.3ds", "scenes\\bah2.3ds",
                                       "scenes\\dog.3ds", "scenes\\bird.3ds"};
// Each measurement repeats until it has run this long, so short scenes still give a figure.
double MinSeconds = 0.5;
// Frames of each scene per pass; 0 for the whole range.
uint32_t FrameLimit = 0;
// The scenes in the order the show plays them, as --scene names them.
constexpr const char* kSceneNames[] = {"cred", "bah", "bah2", "dog", "bird"};

using Clock = std::chrono::steady_clock;

// The steady clock never steps backwards, so a change of the system time cannot spoil a
// measurement.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SceneResult {
    // Borrowed, not owned: it points at one of the string literals in kShowScenes.
    const char* file;
    uint32_t frameRange;  // frames per pass over the scene
    // A multiple of frameRange, since only complete passes are counted.
    uint64_t frames;      // frames drawn in all
    double seconds;
    double fps;
};

// What a pass over a scene changes for the next one: the track cursors and the hide toggles.
// Restoring them makes every pass play the scene as the show's one pass does.
struct PlayState {
    // The pointers refer to the scene's own tracks and meshes, so the scene must outlive this
    // snapshot.
    std::vector<std::pair<Track*, int32_t>> cursors;
    std::vector<std::pair<MeshObject*, uint16_t>> states;

    // Skips empty track slots here, so Restore can write through every stored pointer without a
    // check.
    void Keep(Track* track) {
        if (track != nullptr) {
            cursors.emplace_back(track, track->cursor);
        }
    }
    // Appends to the lists without clearing them, so it is meant to be called once per PlayState.
    // The kind of a node decides which structure its tracks pointer is cast to.
    void Take(const Scene& scene) {
        for (HierarchyNode* node = scene.hierarchy; node != nullptr; node = node->next) {
            if (node->tracks == nullptr) {
                continue;
            }
            if (node->kind == HIER_OBJECT) {
                const ObjectTracks& t = *static_cast<ObjectTracks*>(node->tracks);
                for (Track* track : {t.position, t.rotation, t.scale, t.hide, t.morph}) {
                    Keep(track);
                }
                // The hide toggle lives in the mesh's state and not in the track, so putting back
                // the cursor alone would leave a mesh hidden or shown as the last pass ended.
                if (node->object != nullptr) {
                    MeshObject* m = static_cast<MeshObject*>(node->object);
                    states.emplace_back(m, m->state);
                }
            } else if (node->kind == HIER_CAMERA) {
                const CameraTracks& t = *static_cast<CameraTracks*>(node->tracks);
                for (Track* track : {t.position, t.roll, t.fov}) {
                    Keep(track);
                }
            } else {
                // Nodes that are neither objects nor cameras have a position track alone.
                Keep(static_cast<PointTracks*>(node->tracks)->position);
            }
        }
    }
    void Restore() const {
        for (const auto& [track, cursor] : cursors) {
            track->cursor = cursor;
        }
        for (const auto& [mesh, state] : states) {
            mesh->state = state;
        }
    }
};

// The whole frame loop of a scene over its frame range, as often as MinSeconds needs.
SceneResult BenchScene(const char* file, Scene* scene) {
    ActivateScene(scene);
    PlayState start;
    start.Take(*scene);
    SceneResult r = {file, 0, 0, 0, 0};
    const int first = scene->firstFrame;
    int last = scene->lastFrame >= scene->firstFrame ? scene->lastFrame : first;
    if (FrameLimit != 0 && static_cast<uint32_t>(last - first) >= FrameLimit) {
        last = first + static_cast<int>(FrameLimit) - 1;
    }
    r.frameRange = static_cast<uint32_t>(last - first + 1);
    const Clock::time_point began = Clock::now();
    do {
        start.Restore();
        for (int f = first; f <= last; ++f) {
            DrawSceneFrame(static_cast<float>(f), nullptr);
        }
        r.frames += r.frameRange;
        r.seconds = SecondsSince(began);
    } while (r.seconds < MinSeconds);
    r.fps = static_cast<double>(r.frames) / r.seconds;
    return r;
}

// Escapes quotes and backslashes only, which is enough for the fixed scene paths: the single
// backslash in scenes\cred.3ds is printed as two.
std::string JsonString(const char* s) {
    std::string out = "\"";
    for (const char* p = s; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out + "\"";
}

}  // namespace

int ToolBench(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("bench");
    ToolArgs args;
    if (const int status = ReadToolArgs(command, argc, argv, args); status >= 0) {
        return status;
    }
    BenchOptions options;
    options.json = args.Has("--json");
    double frames = 0;
    if ((args.Has("--frames") &&
         !ToolNumberOption(command, "--frames", args.Value("--frames"), 1, 65536, true, frames)) ||
        (args.Has("--seconds") && !ToolNumberOption(command, "--seconds", args.Value("--seconds"),
                                                    0, 3600, false, options.seconds))) {
        return 2;
    }
    options.frames = static_cast<uint32_t>(frames);
    if (const char* name = args.Value("--scene")) {
        for (const char* known : kSceneNames) {
            if (std::strcmp(known, name) == 0) {
                options.scene = known;
            }
        }
        if (options.scene == nullptr) {
            std::fprintf(stderr,
                         "druml-tool bench: --scene needs cred, bah, bah2, dog or bird, not "
                         "'%s'\n",
                         name);
            return 2;
        }
    }
    options.data = args.Value("--data");
    return RunBench(options);
}

int RunBench(const BenchOptions& options) {
    if (!UseToolDataFor("bench", options.data, nullptr, ToolFileKind::InData)) {
        return 2;
    }
    MinSeconds = options.seconds;
    FrameLimit = options.frames;
    const bool json = options.json;
    int only = -1;  // the one scene to measure, or -1 for all
    for (int k = 0; k < 5; ++k) {
        if (options.scene != nullptr && std::strcmp(options.scene, kSceneNames[k]) == 0) {
            only = k;
        }
    }

    PrepareToolDisplay();
    // All five first, as the show loads them before it plays any.
    Scene* scenes[5];
    for (int i = 0; i < 5; ++i) {
        scenes[i] = LoadScene(kShowScenes[i], kToolFlareSize);
    }
    std::vector<SceneResult> results;
    for (int i = 0; i < 5; ++i) {
        if (only < 0 || only == i) {
            results.push_back(BenchScene(kShowScenes[i], scenes[i]));
        }
    }
    // The fillers' own measurement: a large test triangle drawn over and over.
    const RasterFillRates fill = MeasureRasterFillRates(MinSeconds > 0.01 ? MinSeconds : 0.01);

    if (json) {
        std::printf("{\"scenes\": [");
        for (size_t i = 0; i < results.size(); ++i) {
            const SceneResult& r = results[i];
            std::printf(
                "%s{\"file\": %s, \"frameRange\": %u, \"frames\": %llu, "
                "\"seconds\": %.6f, \"fps\": %.2f}",
                i == 0 ? "" : ", ", JsonString(r.file).c_str(), r.frameRange,
                static_cast<unsigned long long>(r.frames), r.seconds, r.fps);
        }
        std::printf(
            "], \"fill\": {\"pixelsPerTriangle\": %llu, \"affineMpixelsPerSecond\": "
            "%.2f, \"perspectiveMpixelsPerSecond\": %.2f}}\n",
            static_cast<unsigned long long>(fill.pixelsPerTriangle), fill.affineMpixelsPerSecond,
            fill.perspectiveMpixelsPerSecond);
    } else {
        std::printf("%-18s %8s %10s %10s\n", "scene", "frames", "seconds", "fps");
        for (const SceneResult& r : results) {
            std::printf("%-18s %8llu %10.3f %10.1f\n", r.file,
                        static_cast<unsigned long long>(r.frames), r.seconds, r.fps);
        }
        std::printf("\n%-18s %10s   (test triangle of %llu pixels)\n", "filler", "Mpixel/s",
                    static_cast<unsigned long long>(fill.pixelsPerTriangle));
        std::printf("%-18s %10.1f\n", "affine", fill.affineMpixelsPerSecond);
        std::printf("%-18s %10.1f\n", "perspective", fill.perspectiveMpixelsPerSecond);
    }
    return 0;
}
