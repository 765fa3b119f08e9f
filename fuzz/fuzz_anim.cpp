// Tracks built from arbitrary bytes through the track operations (any key count, frames in any
// order and repeated, any parameters, looping or not), then evaluated at chosen times through
// every evaluation. Nothing may misbehave; with moderate values, parameters and times, stacked
// keys and zero periods must not produce a NaN or an infinity either.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "anim/track.h"
#include "anim/track_eval.h"
#include "records/scene.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    float Raw() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A value in [-lo, lo] in steps of lo / 32768.
    float Bounded(float lo) {
        return static_cast<float>(static_cast<int16_t>(Word())) * lo / 32768;
    }
};

void Require(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const uint8_t flags = in.Byte();
    // Tame input: bounded values, parameters in their meaningful range, frames in a small
    // window so that repeats are common. Wild input: any bit pattern anywhere.
    const bool tame = (flags & 1) == 0;
    const int32_t keyCount = in.Byte() % 12;
    // Appending more keys than allocated must be harmless too.
    const int32_t appended = keyCount + ((flags & 2) ? in.Byte() % 3 : 0);

    MeshObject shapes[4] = {};
    Track track = {};
    track.mode = (flags & 4) ? TRACK_LOOP : static_cast<uint16_t>(in.Word() & 0x0F00);
    TrackInit(track, keyCount);
    const int kind = (flags >> 3) & 3;
    for (int32_t k = 0; k < appended; ++k) {
        const uint16_t frame = tame ? static_cast<uint16_t>(in.Byte() % 24) : in.Word();
        KeyParams p;
        if (tame) {
            p = {in.Bounded(1), in.Bounded(1), in.Bounded(1), in.Bounded(1) + 0.5f,
                 in.Bounded(1) + 0.5f};
            p.easeTo = p.easeTo < 0 ? 0 : p.easeTo;
            p.easeFrom = p.easeFrom < 0 ? 0 : p.easeFrom;
        } else {
            p = {in.Raw(), in.Raw(), in.Raw(), in.Raw(), in.Raw()};
        }
        float v[4];
        for (float& x : v) {
            x = tame ? in.Bounded(1000) : in.Raw();
        }
        switch (kind) {
            case 0:
                TrackAddScalarKey(track, v[0], frame, p);
                break;
            case 1:
                TrackAddVectorKey(track, v[0], v[1], v[2], frame, p);
                break;
            case 2:
                TrackAddRotationKey(track, v[0], v[1], v[2], v[3], frame, p);
                break;
            default:
                TrackAddMorphKey(track, &shapes[k % 4], frame, p);
                break;
        }
    }
    TrackFinish(track);
    Require(track.cursor == 0);
    if (tame) {
        for (int32_t k = 0; k < track.keyCount; ++k) {
            Require(Finite(track.keys[k].inTangent, 4) && Finite(track.keys[k].outTangent, 4));
        }
    }

    uint16_t state = static_cast<uint16_t>(STATE_MORPH | STATE_DUMMY);
    Track hide = track;  // the same keys read as a hide track, with a cursor of its own
    while (in.pos < in.size) {
        const float time = tame ? in.Bounded(100) : in.Raw();
        float scalar = 0;
        Vec3 vec = {0, 0, 0};
        Quaternion rot = {0, 0, 0, 1};
        MeshObject object = {};
        switch (kind) {
            case 0:
                EvalScalarTrack(&track, time, scalar);
                if (tame)
                    Require(std::isfinite(scalar));
                break;
            case 1:
                EvalVectorTrack(&track, time, vec);
                if (tame)
                    Require(std::isfinite(vec.x) && std::isfinite(vec.y) && std::isfinite(vec.z));
                break;
            case 2:
                EvalRotationTrack(&track, time, rot);
                if (tame)
                    Require(std::isfinite(rot.x) && std::isfinite(rot.y) && std::isfinite(rot.z) &&
                            std::isfinite(rot.w));
                break;
            default:
                EvalMorphTrack(&track, time, object);
                if (tame)
                    Require(std::isfinite(object.morphWeight));
                Require(track.keyCount == 0 ||
                        (object.morphFrom >= shapes && object.morphFrom < shapes + 4));
                break;
        }
        Require(track.cursor >= 0 && track.cursor < (track.keyCount > 0 ? track.keyCount : 1));
        EvalHideTrack(&hide, time, state);
        Require(hide.cursor >= 0 && hide.cursor <= hide.keyCount);
        Require((state & (STATE_MORPH | STATE_DUMMY)) == (STATE_MORPH | STATE_DUMMY));
        // The easing alone, over the whole parameter range and beyond.
        const float e =
            EaseParameter(tame ? in.Bounded(2) : in.Raw(), tame ? in.Bounded(1) + 1 : in.Raw(),
                          tame ? in.Bounded(1) + 1 : in.Raw());
        if (tame)
            Require(std::isfinite(e));
    }
    delete[] track.keys;
    return 0;
}
