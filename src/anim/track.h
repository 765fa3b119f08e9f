// Keyframe tracks: keys pinned to frames, Kochanek-Bartels tangents computed once at load.
#pragma once
#include <cstdint>

#include "scene/key_params.h"

// A track is sized by TrackInit, filled in order by the Add calls, then closed by TrackFinish
// before evaluation.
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
    // Next free slot while keys are added; after TrackFinish rewinds it, the playback position.
    int32_t cursor;
    // Last appended key's frame, which doubles as the loop period.
    int32_t lastFrame;
    uint16_t mode;
    TrackKey* keys;
};

void TrackInit(Track& track, int32_t keyCount);
void TrackAddScalarKey(Track& track, float value, uint16_t frame, const KeyParams& params);
void TrackAddVectorKey(Track& track, float x, float y, float z, uint16_t frame,
                       const KeyParams& params);
void TrackAddRotationKey(Track& track, float x, float y, float z, float w, uint16_t frame,
                         const KeyParams& params);
void TrackAddMorphKey(Track& track, MeshObject* shape, uint16_t frame, const KeyParams& params);
// Set mode first: it decides the end keys' tangents.
void TrackFinish(Track& track);
