// How far the window's picture runs ahead of the sound heard. The music's first sample is mixed
// at the first pull after play and heard once the device has played the buffer it holds, so the
// picture (whose clock starts at play) leads by the wait for that pull plus one buffer. The
// pulls are timed here on SDL's dummy driver, which pulls at a device's pace, for the window's
// buffer (kSdlAudioBufferFrames) and the 1,024 frames it had before; the held buffer is the
// obtained format (SDL's ALSA and PulseAudio back-ends keep one more queued while one is mixed).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/sdl_audio.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex PullsMutex;
std::vector<Clock::time_point> Pulls;

void CountPull(void*, Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(PullsMutex);
    Pulls.push_back(Clock::now());
}

void BM_WindowAudioLead(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        state.SkipWithError("no SDL audio");
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(state.range(0));
    want.callback = CountPull;
    double waitSum = 0, waitMax = 0, heldMs = 0;
    int plays = 0;
    for (auto _ : state) {
        Pulls.clear();
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            state.SkipWithError("cannot open SDL's dummy device");
            break;
        }
        SDL_PauseAudioDevice(device, 0);
        // Plays at moments that fall anywhere between two pulls: every 3.7 ms for two seconds.
        std::vector<Clock::time_point> playsAt;
        const Clock::time_point begin = Clock::now() + std::chrono::milliseconds(100);
        for (int i = 0; i < 540; ++i) {
            playsAt.push_back(begin + std::chrono::microseconds(3700 * i));
        }
        std::this_thread::sleep_until(playsAt.back() + std::chrono::milliseconds(200));
        SDL_CloseAudioDevice(device);
        heldMs = 1000.0 * have.samples / have.freq;
        std::lock_guard<std::mutex> lock(PullsMutex);
        for (const Clock::time_point play : playsAt) {
            const auto next = std::upper_bound(Pulls.begin(), Pulls.end(), play);
            if (next == Pulls.end()) {
                continue;
            }
            const double wait = std::chrono::duration<double, std::milli>(*next - play).count();
            waitSum += wait;
            waitMax = std::max(waitMax, wait);
            ++plays;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (plays > 0) {
        state.counters["wait_mean_ms"] = waitSum / plays;
        state.counters["wait_max_ms"] = waitMax;
        state.counters["held_ms"] = heldMs;
        state.counters["lead_mean_ms"] = waitSum / plays + heldMs;
        state.counters["lead_max_ms"] = waitMax + heldMs;
    }
}
BENCHMARK(BM_WindowAudioLead)
    ->Arg(1024)
    ->Arg(512)
    ->Arg(kSdlAudioBufferFrames)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
