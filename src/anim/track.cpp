// Track building and the Kochanek-Bartels tangent set-up, done once per track at load.
#include "anim/track.h"

#include <new>

void TrackInit(Track& track, int32_t keyCount) {
    if (keyCount < 0) {
        keyCount = 0;
    }
    // Keys start zeroed so that a key the loader never fills reads as frame 0, value 0.
    track.keys = (keyCount > 0) ? new (std::nothrow) TrackKey[keyCount]() : nullptr;
    track.keyCount = (track.keys != nullptr) ? keyCount : 0;
    track.cursor = 0;
}

// Fills key `cursor` with its frame, values and parameters, tangents cleared. A key beyond
// the count given to TrackInit is dropped rather than written past the array.
static void AppendKey(Track& track, const float value[4], MeshObject* shape, uint16_t frame,
                      const KeyParams& params) {
    if (track.keys == nullptr || track.cursor < 0 || track.cursor >= track.keyCount) {
        return;
    }
    TrackKey& key = track.keys[track.cursor];
    key.frame = frame;
    for (int i = 0; i < 4; ++i) {
        key.value[i] = value[i];
        key.inTangent[i] = 0.0f;
        key.outTangent[i] = 0.0f;
    }
    key.shape = shape;
    key.params = params;
    track.cursor += 1;
}

void TrackAddScalarKey(Track& track, float value, uint16_t frame, const KeyParams& params) {
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    AppendKey(track, v, nullptr, frame, params);
}

void TrackAddVectorKey(Track& track, float x, float y, float z, uint16_t frame,
                       const KeyParams& params) {
    const float v[4] = {x, y, z, 0.0f};
    AppendKey(track, v, nullptr, frame, params);
}

void TrackAddRotationKey(Track& track, float x, float y, float z, float w, uint16_t frame,
                         const KeyParams& params) {
    const float v[4] = {x, y, z, w};
    AppendKey(track, v, nullptr, frame, params);
}

void TrackAddMorphKey(Track& track, MeshObject* shape, uint16_t frame, const KeyParams& params) {
    const float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    AppendKey(track, v, shape, frame, params);
}

// The timing factors of a key: with half the frame distance between its neighbours h, u and
// v scale the incoming and outgoing differences (1 for evenly spaced keys).
struct SplineTiming {
    int32_t twoH;  // twice the half distance, as a signed frame count
    int32_t before;
    int32_t after;
};

// Sets both tangents of key k from its neighbours p and q. The intermediate factors stay in
// double; only the tangents are rounded, where they are stored. Keys that share a frame make the
// half distance zero; such a key keeps zero tangents instead of dividing by it.
static void SetKeyTangents(TrackKey& k, const TrackKey& p, const TrackKey& q,
                           const SplineTiming& timing) {
    const double h = 0.5 * static_cast<float>(timing.twoH);
    if (h == 0.0) {
        for (int i = 0; i < 4; ++i) {
            k.inTangent[i] = 0.0f;
            k.outTangent[i] = 0.0f;
        }
        return;
    }
    double u = static_cast<float>(timing.before) / h;
    double v = static_cast<float>(timing.after) / h;

    const double tension = k.params.tension;
    const double cont = k.params.continuity;
    const double bias = k.params.bias;
    const double c = cont < 0.0 ? -cont : cont;
    u = u + c - c * u;
    v = v + c - c * v;

    const double l = 0.5 * (1.0 - tension);
    const double oneMinusC = 1.0 - cont;
    const double onePlusC = 2.0 - (1.0 - cont);
    const double oneMinusB = 1.0 - bias;
    const double onePlusB = 2.0 - (1.0 - bias);
    const double in1 = l * oneMinusC * onePlusB * u;
    const double in2 = l * onePlusC * oneMinusB * u;
    const double out1 = l * onePlusC * onePlusB * v;
    const double out2 = l * oneMinusC * oneMinusB * v;

    for (int i = 0; i < 4; ++i) {
        const double g1 = static_cast<double>(k.value[i]) - p.value[i];
        const double g2 = static_cast<double>(q.value[i]) - k.value[i];
        k.inTangent[i] = static_cast<float>(in1 * g1 + in2 * g2);
        k.outTangent[i] = static_cast<float>(out1 * g1 + out2 * g2);
    }
}

static inline int32_t FrameDiff(const TrackKey& a, const TrackKey& b) {
    return static_cast<int32_t>(a.frame) - static_cast<int32_t>(b.frame);
}

// One tangent of an end key of a track that plays once, from the key and the two next to it
// (k the end key, s its neighbour, r the one beyond). g1 and g2 are the frame distances from
// k to s and to r, a and b the value differences; the caller orients them.
static void SetOpenEndTangent(float out[4], const TrackKey& k, int32_t g1, int32_t g2,
                              const double a[4], const double b[4]) {
    if (g2 == 0) {
        for (int i = 0; i < 4; ++i) {
            out[i] = 0.0f;
        }
        return;
    }
    const double e = 0.25 - static_cast<float>(g1) / (2.0 * static_cast<float>(g2));
    const double oneMinusT = 1.0 - static_cast<double>(k.params.tension);
    for (int i = 0; i < 4; ++i) {
        const double av = a[i];
        const double bv = b[i];
        out[i] = static_cast<float>(oneMinusT * (av * e + 3.0 * 0.5 * (bv - 0.5 * av) + 0.5 * av));
    }
}

void TrackFinish(Track& track) {
    const int32_t n = track.keyCount;
    TrackKey* keys = track.keys;
    if (keys == nullptr || n <= 0) {
        track.lastFrame = 0;
        track.cursor = 0;
        return;
    }
    const int32_t appended = (track.cursor > n) ? n : track.cursor;
    track.lastFrame = (appended > 0) ? keys[appended - 1].frame : 0;

    if (n == 2) {
        const TrackKey& k = keys[0];
        const TrackKey& s = keys[1];
        const double tk = 1.0 - static_cast<double>(k.params.tension);
        const double ts = 1.0 - static_cast<double>(s.params.tension);
        for (int i = 0; i < 3; ++i) {
            const double d = static_cast<double>(s.value[i]) - k.value[i];
            keys[0].outTangent[i] = static_cast<float>(tk * d);
            keys[1].inTangent[i] = static_cast<float>(ts * d);
        }
    } else if (n >= 3) {
        for (int32_t k = 1; k <= n - 2; ++k) {
            const TrackKey& p = keys[k - 1];
            const TrackKey& q = keys[k + 1];
            const SplineTiming timing = {FrameDiff(q, p), FrameDiff(keys[k], p),
                                         FrameDiff(q, keys[k])};
            SetKeyTangents(keys[k], p, q, timing);
        }
        TrackKey& first = keys[0];
        TrackKey& last = keys[n - 1];
        if (track.mode == TRACK_LOOP) {
            // The last key stands where the first does in the cycle: both take key 1 as the
            // key after and key n - 2 as the key before.
            const int32_t period = track.lastFrame;
            const TrackKey& p = keys[n - 2];
            const TrackKey& q = keys[1];
            const SplineTiming t0 = {FrameDiff(q, p) + period, FrameDiff(first, p) + period,
                                     FrameDiff(q, first)};
            SetKeyTangents(first, p, q, t0);
            const SplineTiming tn = {FrameDiff(q, p) + period, FrameDiff(last, p),
                                     FrameDiff(q, last) + period};
            SetKeyTangents(last, p, q, tn);
        } else {
            double a[4];
            double b[4];
            const TrackKey& s0 = keys[1];
            const TrackKey& r0 = keys[2];
            for (int i = 0; i < 4; ++i) {
                a[i] = static_cast<double>(r0.value[i]) - first.value[i];
                b[i] = static_cast<double>(s0.value[i]) - first.value[i];
            }
            SetOpenEndTangent(first.outTangent, first, FrameDiff(s0, first), FrameDiff(r0, first),
                              a, b);
            const TrackKey& s1 = keys[n - 2];
            const TrackKey& r1 = keys[n - 3];
            for (int i = 0; i < 4; ++i) {
                a[i] = static_cast<double>(last.value[i]) - r1.value[i];
                b[i] = static_cast<double>(last.value[i]) - s1.value[i];
            }
            SetOpenEndTangent(last.inTangent, last, FrameDiff(last, s1), FrameDiff(last, r1), a, b);
        }
    }
    track.cursor = 0;
}
