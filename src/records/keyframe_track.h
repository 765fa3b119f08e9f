// A keyframe track and its keys, as the loader builds them and the animation plays them
// (anim/track.h, anim/track_eval.h).
#pragma once
#include <cstdint>

#include "records/key_params.h"

struct MeshObject;

constexpr uint16_t TRACK_LOOP = 0x0F00;

struct TrackKey {
    uint16_t frame;
    float value[4];
    MeshObject* shape;
    KeyParams params;
    float inTangent[4];
    float outTangent[4];
};

struct Track {
    int32_t keyCount;
    int32_t cursor;
    int32_t lastFrame;
    uint16_t mode;
    TrackKey* keys;
};
