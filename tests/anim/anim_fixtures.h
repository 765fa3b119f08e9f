// Small tracks built in code for the animation tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "anim/track.h"

struct ScalarKeyDef {
    uint16_t frame;
    float value;
    KeyParams params = {0, 0, 0, 0, 0};
};

// Builds and finishes a scalar track from the keys given; the keys live as long as the track.
inline Track MakeScalarTrack(std::initializer_list<ScalarKeyDef> defs, uint16_t mode = 0) {
    Track t = {};
    t.mode = mode;
    TrackInit(t, static_cast<int32_t>(defs.size()));
    for (const ScalarKeyDef& s : defs) {
        TrackAddScalarKey(t, s.value, s.frame, s.params);
    }
    TrackFinish(t);
    return t;
}

inline void FreeTrack(Track& t) {
    delete[] t.keys;
    t.keys = nullptr;
}
