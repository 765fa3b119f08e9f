// Track evaluation: cubic Hermite segments between the two keys around the time, found by a
// cursor that moves at most one key per call.
#include "anim/track_eval.h"

#include "platform/cpu.h"
#include "records/scene.h"

float EaseParameter(float u, float easeFrom, float easeTo) {
    double a = easeFrom;
    double b = easeTo;
    const double s = a + b;
    if (s == 0.0) {
        return u;
    }
    if (s > 1.0) {
        // The two easing zones never overlap.
        a = a / s;
        b = b / s;
    }
    const double k = 1.0 / (2.0 - a - b);
    if (a > 0.0 && u < a) {
        return static_cast<float>(k / a * (static_cast<double>(u) * u));
    }
    if (b == 0.0 || u < 1.0 - b) {
        return static_cast<float>(k * (2.0 * u - a));
    }
    const double r = 1.0 - u;
    return static_cast<float>(1.0 - k / b * (r * r));
}

// The common steps of every track but the hide track: wrap a looping track's time, move the
// cursor on by at most one key. Returns false when the track cannot be evaluated.
static bool PlaceCursor(Track* track, float& time) {
    if (track == nullptr || track->keys == nullptr || track->keyCount <= 0) {
        return false;
    }
    const int32_t n = track->keyCount;
    if (track->cursor < 0 || track->cursor >= n) {
        track->cursor = 0;  // only a track that was never finished gets here
    }
    if (track->mode == TRACK_LOOP) {
        const int32_t period = track->lastFrame;
        if (period != 0) {
            const int32_t q = CpuTruncToInt32(static_cast<double>(time) / period);
            const int32_t whole = CpuMul32(q, period);
            time = static_cast<float>(static_cast<double>(time) - static_cast<float>(whole));
        }
        if (static_cast<float>(track->keys[track->cursor].frame) > time) {
            track->cursor = 0;  // the time has wrapped past the end
        }
    }
    if (track->cursor < n - 1 && static_cast<float>(track->keys[track->cursor + 1].frame) < time) {
        track->cursor += 1;
    }
    return true;
}

// Hermite interpolation of `slots` values on the segment from key `cursor` to the next one;
// a track resting on its last key (or with one key) gives that key's values.
static void EvalSpline(Track* track, float time, int slots, float out[4]) {
    if (track == nullptr || track->keys == nullptr || track->keyCount <= 0) {
        return;
    }
    if (track->keyCount == 1) {
        for (int i = 0; i < slots; ++i) {
            out[i] = track->keys[0].value[i];
        }
        return;
    }
    if (!PlaceCursor(track, time)) {
        return;
    }
    const TrackKey& cur = track->keys[track->cursor];
    if (track->cursor == track->keyCount - 1) {
        for (int i = 0; i < slots; ++i) {
            out[i] = cur.value[i];
        }
        return;
    }
    const TrackKey& next = track->keys[track->cursor + 1];
    const int32_t span = static_cast<int32_t>(next.frame) - static_cast<int32_t>(cur.frame);
    if (span == 0) {
        // Two keys on one frame: the later one wins, there is no segment to interpolate.
        for (int i = 0; i < slots; ++i) {
            out[i] = next.value[i];
        }
        return;
    }
    float u =
        static_cast<float>((static_cast<double>(time) - cur.frame) / static_cast<float>(span));
    u = EaseParameter(u, cur.params.easeFrom, next.params.easeTo);
    // The basis stays in double; each output is rounded once, where it is stored.
    const double u2 = static_cast<double>(u) * u;
    const double u3 = u2 * u;
    const double h1 = 2.0 * u3 - 3.0 * u2 + 1.0;
    const double h2 = -2.0 * u3 + 3.0 * u2;
    const double h3 = u3 - 2.0 * u2 + u;
    const double h4 = u3 - u2;
    for (int i = 0; i < slots; ++i) {
        out[i] = static_cast<float>(h2 * next.value[i] + h1 * cur.value[i] +
                                    h3 * cur.outTangent[i] + h4 * next.inTangent[i]);
    }
}

void EvalScalarTrack(Track* track, float time, float& out) {
    float v[4] = {out, 0.0f, 0.0f, 0.0f};
    EvalSpline(track, time, 1, v);
    out = v[0];
}

void EvalVectorTrack(Track* track, float time, Vec3& out) {
    float v[4] = {out.x, out.y, out.z, 0.0f};
    EvalSpline(track, time, 3, v);
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

void EvalRotationTrack(Track* track, float time, Quaternion& out) {
    float v[4] = {out.x, out.y, out.z, out.w};
    EvalSpline(track, time, 4, v);
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
    out.w = v[3];
}

void EvalHideTrack(Track* track, float time, uint16_t& state) {
    if (track == nullptr || track->keys == nullptr || track->keyCount <= 0) {
        return;
    }
    // Every key passed flips the visibility once; a looping hide track, once all its keys
    // have been passed, stays as it is.
    if (track->cursor >= 0 && track->cursor < track->keyCount &&
        static_cast<float>(track->keys[track->cursor].frame) <= time) {
        track->cursor += 1;
        state = static_cast<uint16_t>(state ^ STATE_HIDE_TOGGLE);
    }
}

void EvalMorphTrack(Track* track, float time, MeshObject& object) {
    if (!PlaceCursor(track, time)) {
        return;
    }
    const TrackKey& cur = track->keys[track->cursor];
    if (track->cursor == track->keyCount - 1) {
        object.morphFrom = cur.shape;
        object.morphTo = cur.shape;
        object.morphWeight = 1.0f;
        return;
    }
    const TrackKey& next = track->keys[track->cursor + 1];
    const int32_t span = static_cast<int32_t>(next.frame) - static_cast<int32_t>(cur.frame);
    if (span == 0) {
        object.morphFrom = next.shape;
        object.morphTo = next.shape;
        object.morphWeight = 1.0f;
        return;
    }
    object.morphFrom = cur.shape;
    object.morphTo = next.shape;
    object.morphWeight = static_cast<float>(1.0 - (static_cast<double>(time) - cur.frame) /
                                                      static_cast<float>(span));
}
