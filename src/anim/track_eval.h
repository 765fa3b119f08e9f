// Track evaluation at a frame time; each call moves the track's cursor by at most one key.
// An absent track (nullptr) or one without keys writes nothing.
#pragma once
#include <cstdint>

#include "anim/track.h"
#include "anim/vecmath.h"

void EvalScalarTrack(Track* track, float time, float& out);
void EvalVectorTrack(Track* track, float time, Vec3& out);
void EvalRotationTrack(Track* track, float time, Quaternion& out);
void EvalHideTrack(Track* track, float time, uint16_t& state);
void EvalMorphTrack(Track* track, float time, MeshObject& object);
float EaseParameter(float u, float easeFrom, float easeTo);
