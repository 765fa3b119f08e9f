// Keyframe tracks: keys pinned to frames, Kochanek-Bartels tangents computed once at load.
#pragma once
#include <cstdint>

#include "records/keyframe_track.h"

// Replaces track.keys without freeing the old array; the add calls then fill the zeroed keys in
// call order and drop extras.
void TrackInit(Track& track, int32_t keyCount);
void TrackAddScalarKey(Track& track, float value, uint16_t frame, const KeyParams& params);
void TrackAddVectorKey(Track& track, float x, float y, float z, uint16_t frame,
                       const KeyParams& params);
void TrackAddRotationKey(Track& track, float x, float y, float z, float w, uint16_t frame,
                         const KeyParams& params);
void TrackAddMorphKey(Track& track, MeshObject* shape, uint16_t frame, const KeyParams& params);
// Needs mode set beforehand; a second call would zero lastFrame, because the first resets cursor,
// the count of keys added.
void TrackFinish(Track& track);
