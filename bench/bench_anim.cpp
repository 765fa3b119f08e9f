// One frame's track evaluation for a scene's worth of tracks: the cost per track must not
// grow with the number of keys, since the cursor moves at most one key per evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "anim/track.h"
#include "anim/track_eval.h"

namespace {

constexpr int kTracks = 300;

struct TrackSet {
    std::vector<Track> tracks;
    int frames = 0;
    TrackSet(int keysPerTrack, bool rotation) : tracks(kTracks) {
        frames = (keysPerTrack - 1) * 8;
        for (int t = 0; t < kTracks; ++t) {
            Track& track = tracks[t];
            track = {};
            track.mode = TRACK_LOOP;
            TrackInit(track, keysPerTrack);
            for (int k = 0; k < keysPerTrack; ++k) {
                const KeyParams params = {0.1f * (k % 3), 0.2f * (k % 2), 0, 0.1f, 0.1f};
                const float a = static_cast<float>(t + k);
                const uint16_t frame = static_cast<uint16_t>(k * 8);
                if (rotation) {
                    TrackAddRotationKey(track, std::sin(a), std::cos(a), 0.5f, 0.7f, frame, params);
                } else {
                    TrackAddVectorKey(track, std::sin(a), std::cos(a), a, frame, params);
                }
            }
            TrackFinish(track);
        }
    }
    ~TrackSet() {
        for (Track& t : tracks) {
            delete[] t.keys;
        }
    }
};

// One frame's evaluation of every track, time moving on a little under one frame per
// evaluation, as a show drawing faster than it animates.
template <typename Out>
void EvalTracks(benchmark::State& state, bool rotation, void (*eval)(Track*, float, Out&)) {
    TrackSet set(static_cast<int>(state.range(0)), rotation);
    float time = 0;
    Out out = {};
    for (auto _ : state) {
        for (Track& t : set.tracks) {
            eval(&t, time, out);
            benchmark::DoNotOptimize(out);
        }
        time += 0.7f;
        if (time > static_cast<float>(set.frames) * 3) {
            time = 0;
        }
    }
    state.counters["ns_per_track"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTracks,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EvalVectorTracks(benchmark::State& state) {
    EvalTracks<Vec3>(state, false, EvalVectorTrack);
}
BENCHMARK(BM_EvalVectorTracks)->Arg(4)->Arg(400);

void BM_EvalRotationTracks(benchmark::State& state) {
    EvalTracks<Quaternion>(state, true, EvalRotationTrack);
}
BENCHMARK(BM_EvalRotationTracks)->Arg(4)->Arg(400);

}  // namespace
