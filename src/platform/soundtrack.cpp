// The soundtrack rendered ahead. libxmp's output does not depend on how its buffer is cut into
// calls, so samples rendered in chunks ahead of time are the samples a mixer pulled slice by
// slice would get. One thread renders ahead, as far as the module lasts and a little beyond
// (the show's untimed steps run past it in real time); a read past what is rendered renders the
// rest itself. The master volume is applied by the kit on the way out, as before.
#include "platform/soundtrack.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

namespace {

constexpr size_t kChunkFrames = 8192;
// How far past the module's own length the thread renders ahead.
constexpr uint64_t kBeyondMillis = 10000;
constexpr uint64_t kRate = 44100;

struct Track {
    std::mutex render;  // the context, and appending
    std::mutex data;    // the samples and the cursor
    xmp_context context = nullptr;
    std::vector<int16_t> samples;  // interleaved stereo
    std::atomic<uint64_t> rendered{0};
    uint64_t cursor = 0;
    uint64_t aheadFrames = 0;
    std::atomic<bool> stop{false};
    bool failed = false;    // libxmp gave up: silence from there on
    bool aheadDue = false;  // the thread starts at the first read: with no sink, none is made
#if !defined(__EMSCRIPTEN__)
    std::thread thread;
#endif
};
// Never destroyed: the process may end (exit) while the renderer thread still runs.
Track& Soundtrack = *new Track;

// One chunk more; with the render lock held.
void RenderChunk() {
    int16_t chunk[kChunkFrames * 2];
    if (Soundtrack.failed || Soundtrack.context == nullptr ||
        xmp_play_buffer(Soundtrack.context, chunk, static_cast<int>(sizeof chunk), 0) != 0) {
        Soundtrack.failed = true;
        std::memset(chunk, 0, sizeof chunk);
    }
    std::lock_guard<std::mutex> lock(Soundtrack.data);
    Soundtrack.samples.insert(Soundtrack.samples.end(), chunk, chunk + kChunkFrames * 2);
    Soundtrack.rendered.fetch_add(kChunkFrames);
}

void RenderUpTo(uint64_t frames) {
    std::lock_guard<std::mutex> lock(Soundtrack.render);
    while (Soundtrack.rendered.load() < frames) {
        RenderChunk();
    }
}

#if !defined(__EMSCRIPTEN__)
void RenderAheadMain() {
    while (!Soundtrack.stop.load() && Soundtrack.rendered.load() < Soundtrack.aheadFrames) {
        RenderUpTo(Soundtrack.rendered.load() + kChunkFrames);
    }
}
#endif

}  // namespace

void SoundtrackStart(xmp_context context) {
    SoundtrackStop();
    xmp_frame_info info;
    xmp_get_frame_info(context, &info);
    const uint64_t millis = static_cast<uint64_t>(std::max(info.total_time, 0)) + kBeyondMillis;
    {
        std::lock_guard<std::mutex> renderLock(Soundtrack.render);
        std::lock_guard<std::mutex> dataLock(Soundtrack.data);
        Soundtrack.context = context;
        Soundtrack.aheadFrames = millis * kRate / 1000;
        Soundtrack.samples.clear();
        Soundtrack.samples.reserve((Soundtrack.aheadFrames + kChunkFrames) * 2);
        Soundtrack.rendered.store(0);
        Soundtrack.cursor = 0;
        Soundtrack.failed = false;
        Soundtrack.stop.store(false);
        Soundtrack.aheadDue = true;
    }
}

void SoundtrackStop() {
    Soundtrack.stop.store(true);
#if !defined(__EMSCRIPTEN__)
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(Soundtrack.data);
        Soundtrack.aheadDue = false;
        thread = std::move(Soundtrack.thread);
    }
    if (thread.joinable()) {
        thread.join();
    }
#endif
    std::lock_guard<std::mutex> renderLock(Soundtrack.render);
    std::lock_guard<std::mutex> dataLock(Soundtrack.data);
    Soundtrack.context = nullptr;
    Soundtrack.samples.clear();
    Soundtrack.samples.shrink_to_fit();
    Soundtrack.rendered.store(0);
    Soundtrack.cursor = 0;
}

void SoundtrackRead(int16_t* stereo, size_t frames) {
    uint64_t from;
    {
        std::lock_guard<std::mutex> lock(Soundtrack.data);
        from = Soundtrack.cursor;
        Soundtrack.cursor += frames;
#if !defined(__EMSCRIPTEN__)
        if (Soundtrack.aheadDue) {
            Soundtrack.aheadDue = false;
            Soundtrack.thread = std::thread(RenderAheadMain);
        }
#endif
    }
    if (stereo == nullptr) {
        return;
    }
    RenderUpTo(from + frames);
    std::lock_guard<std::mutex> lock(Soundtrack.data);
    const uint64_t have = Soundtrack.samples.size() / 2;
    const size_t copied =
        from >= have ? 0 : static_cast<size_t>(std::min<uint64_t>(frames, have - from));
    if (copied > 0) {
        std::memcpy(stereo, Soundtrack.samples.data() + from * 2, copied * 2 * sizeof(int16_t));
    }
    std::fill(stereo + copied * 2, stereo + frames * 2, int16_t{0});  // stopped meanwhile
}

uint64_t SoundtrackCursor() {
    std::lock_guard<std::mutex> lock(Soundtrack.data);
    return Soundtrack.cursor;
}

void SoundtrackSeek(uint64_t frame) {
    std::lock_guard<std::mutex> lock(Soundtrack.data);
    Soundtrack.cursor = frame;
}

uint64_t SoundtrackRendered() {
    return Soundtrack.rendered.load();
}
