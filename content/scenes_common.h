// Shared helpers of the scene builders: the bundle a scene is delivered in, and track shapes.
#pragma once
#include <string>
#include <vector>

#include "content/canvas.h"
#include "content/detmath.h"
#include "content/scene_builder.h"

namespace content {

struct SceneTexture {
    std::string file;
    Canvas picture;
    // Regions across and down that faces map on their own (never across a region's edge);
    // rows of regions of unequal heights start at rowEdges instead, when it is given.
    int regionColumns = 1, regionRows = 1;
    std::vector<int> rowEdges = {};
    // Each region goes into a texture of its own in the pack (faces seen edge on stray too
    // far for a margin to catch).
    bool ownTextures = false;
};

struct SceneBundle {
    std::string file;  // scenes/<file>
    SceneDesc scene;
    Palette palette;
    std::vector<SceneTexture> textures;  // one per material, in material order
};

inline double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

inline V3 Unit(V3 v) {
    double l = DetSqrt(Dot(v, v));
    return l > 0 ? v * (1.0 / l) : V3{0, 1, 0};
}

// Turns `turns` times about an axis over [first, last], a key every quarter turn or less.
inline TrackDesc<RotKey> Spin(V3 axis, double turns, int first, int last, bool loop) {
    TrackDesc<RotKey> t;
    t.loop = loop;
    axis = Unit(axis);
    int steps = static_cast<int>(std::fabs(turns) * 4 + 0.999);
    steps = steps < 2 ? 2 : steps;
    t.keys.push_back({first, 0.0, axis});
    for (int i = 1; i <= steps; ++i) {
        int frame = first + (last - first) * i / steps;
        t.keys.push_back({frame, 2 * kPi * turns / steps, axis});
    }
    return t;
}

// Swings between angles (degrees) about one axis: the file's keys are relative, so each key
// stores the step from the one before.
inline TrackDesc<RotKey> Swing(V3 axis, const std::vector<int>& frames,
                               const std::vector<double>& degrees, bool loop) {
    TrackDesc<RotKey> t;
    t.loop = loop;
    axis = Unit(axis);
    double previous = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        t.keys.push_back({frames[i], Radians(degrees[i] - previous), axis});
        previous = degrees[i];
    }
    return t;
}

inline TrackDesc<VecKey> Path(const std::vector<VecKey>& keys, bool loop = false) {
    TrackDesc<VecKey> t;
    t.loop = loop;
    t.keys = keys;
    return t;
}

// A circle in the xz plane, a key every eighth of a turn; loops.
inline TrackDesc<VecKey> Orbit(V3 centre, double radius, double height, int first, int last,
                               double startDegrees) {
    TrackDesc<VecKey> t;
    t.loop = true;
    for (int i = 0; i <= 8; ++i) {
        double a = Radians(startDegrees) + 2 * kPi * i / 8;
        t.keys.push_back({first + (last - first) * i / 8,
                          centre + V3{radius * DetCos(a), height, radius * DetSin(a)}});
    }
    return t;
}

// The world's light comes from high on the left and in front of the cameras.
inline const V3 kSunward = Unit({-0.45, 0.8, -0.4});

// A mesh that follows the camera everywhere (the sky, always farther than the ground): its
// position track is the camera's own, so both are evaluated alike.
inline void FollowCamera(SceneDesc& s, int node, const CameraDesc& cam) {
    s.nodes[static_cast<size_t>(node)].position = cam.positionTrack;
}

SceneBundle BuildCredScene();
SceneBundle BuildBahScene();
SceneBundle BuildBah2Scene();
SceneBundle BuildDogScene();
SceneBundle BuildBirdScene();

}  // namespace content
