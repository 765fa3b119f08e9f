// The show clock, the yield points, the kit's periodic timer and the audio sinks.
#include "platform/machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_port.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_setup.h"
#include "platform/machine_wav.h"
#include "platform/soundkit.h"
#include "platform/trace.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kDefaultFps = 70;

// Clock.
std::atomic<bool> ClockVirtual{true};
std::atomic<uint32_t> VirtualFps{kDefaultFps};
std::atomic<uint64_t> VirtualFrames{0};
SteadyClock::time_point RealEpoch = SteadyClock::now();
// Set when the host keeps the show clock (a browser's audio clock).
std::atomic<uint64_t (*)()> HostClock{nullptr};

std::atomic<HostPort*> AttachedHost{nullptr};
std::atomic<int64_t (*)()> MusicClock{&SoundKitTicksSincePlay};
// Show-clock time at which the music was first seen playing; -1 before.
std::atomic<int64_t> MusicStartMicros{-1};

// Timer.
struct TimerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    uint32_t rateMilliHz = 0;
    void (*tick)() = nullptr;
    uint64_t virtualStartFrame = 0;
    uint64_t virtualTicksRun = 0;
    uint64_t hostStartMicros = 0;
};
// Never destroyed: a process ended by exit() elsewhere (a library giving up) must not run into
// the destructor of a thread that is still joinable.
TimerState& Timer = *new TimerState;

// Audio.
std::atomic<MachineMixFunction> Mix{nullptr};
std::recursive_mutex AudioMutex;  // open / close from the demo thread or the exit path
AudioSink OpenSink = AudioSink::kNone;
bool AudioOpen = false;
WavWriter Wav;
std::mutex WavMutex;
std::thread& WavThread = *new std::thread;
std::atomic<bool> WavThreadStop{false};
std::vector<int16_t> YieldAudio;

// Scripted keys, in time order.
std::mutex KeysMutex;
std::vector<ScriptedKey> Keys;
size_t NextKey = 0;

uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// Noticed at a yield (and, in real time, by the host side too). On the virtual clock the ticks
// only move at yields, so this is the moment of play; in real time the ticks already counted
// since play are taken back, so scripted keys do not wait for the first picture to load.
void NoteMusicStart() {
    if (MusicStartMicros.load() >= 0) {
        return;
    }
    const int64_t ticks = MachineTicksSincePlay();
    if (ticks < 0) {
        return;
    }
    uint64_t start = ShowClockMicros();
    if (!ClockVirtual.load()) {
        uint32_t rate;
        {
            std::lock_guard<std::mutex> lock(Timer.mutex);
            rate = Timer.rateMilliHz;
        }
        if (rate > 0) {
            start -= std::min(start, MulDiv(static_cast<uint64_t>(ticks), 1000000000, rate));
        }
    }
    int64_t unset = -1;
    MusicStartMicros.compare_exchange_strong(unset, static_cast<int64_t>(start));
}

void DeliverDueKeys(uint64_t now) {
    const int64_t start = MusicStartMicros.load();
    if (start < 0 || now < static_cast<uint64_t>(start)) {
        return;
    }
    const uint64_t sinceMusic = now - static_cast<uint64_t>(start);
    std::vector<ScriptedKey> due;
    {
        std::lock_guard<std::mutex> lock(KeysMutex);
        while (NextKey < Keys.size() && Keys[NextKey].micros <= sinceMusic) {
            due.push_back(Keys[NextKey++]);
        }
    }
    for (const ScriptedKey& key : due) {
        MachineDeliverKey(key.scanCode, key.extended, key.down);
    }
}

// The timer's callbacks that fell due by `frame` (virtual clock) or by `now` (a host's clock),
// run at a yield.
void RunDueVirtualTicks(uint64_t frame, uint64_t now = 0) {
    void (*tick)() = nullptr;
    uint64_t count = 0;
    {
        std::lock_guard<std::mutex> lock(Timer.mutex);
        if (!Timer.tick || Timer.rateMilliHz == 0 || Timer.thread.joinable()) {
            return;
        }
        const uint64_t due =
            HostClock.load()
                ? MulDiv(now - std::min(now, Timer.hostStartMicros), Timer.rateMilliHz, 1000000000)
                : MulDiv(frame - Timer.virtualStartFrame, Timer.rateMilliHz,
                         uint64_t{VirtualFps.load()} * 1000);
        // A host clock that stepped back runs nothing until it is past the last tick run.
        if (due <= Timer.virtualTicksRun) {
            return;
        }
        count = due - Timer.virtualTicksRun;
        Timer.virtualTicksRun = due;
        tick = Timer.tick;
    }
    for (uint64_t i = 0; i < count; ++i) {
        tick();
    }
}

void TimerThreadMain(uint32_t rateMilliHz, void (*tick)()) {
    const SteadyClock::time_point start = SteadyClock::now();
    std::unique_lock<std::mutex> lock(Timer.mutex);
    for (uint64_t k = 1;; ++k) {
        // Absolute deadlines: a late wake-up runs the missed ticks at once instead of drifting.
        const auto deadline =
            start + std::chrono::nanoseconds(MulDiv(k, 1000000000000ull, rateMilliHz));
        if (Timer.wake.wait_until(lock, deadline, [] { return Timer.stop; })) {
            return;
        }
        lock.unlock();
        tick();
        lock.lock();
        if (Timer.stop) {
            return;
        }
    }
}

// A slice of the open sink's mix, silence when nothing mixes.
void PullMix(int16_t* stereo, size_t frames) {
    MachineMixFunction mix = Mix.load();
    if (mix) {
        mix(stereo, frames);
    } else {
        std::fill(stereo, stereo + frames * 2, int16_t{0});
    }
}

void EmitVirtualAudio(uint64_t frame, HostPort* host) {
    const uint64_t fps = VirtualFps.load();
    // Whole samples up to the end of this frame: the fractions add up, so N frames carry
    // exactly floor(N x rate / fps) samples.
    const size_t count =
        static_cast<size_t>(MulDiv(frame, kSampleRate, fps) - MulDiv(frame - 1, kSampleRate, fps));
    YieldAudio.resize(count * 2);
    PullMix(YieldAudio.data(), count);
    {
        std::lock_guard<std::mutex> lock(WavMutex);
        if (AudioOpen && OpenSink == AudioSink::kWavFile) {
            Wav.Write(YieldAudio.data(), count);
        }
    }
    if (host) {
        host->OnAudio(YieldAudio.data(), count);
    }
}

void WavThreadMain() {
    const SteadyClock::time_point start = SteadyClock::now();
    std::vector<int16_t> buffer;
    uint64_t written = 0;
    while (!WavThreadStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint64_t elapsed = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start)
                .count());
        const uint64_t due = MulDiv(elapsed, kSampleRate, 1000000);
        while (written < due) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(due - written, 4096));
            buffer.resize(count * 2);
            PullMix(buffer.data(), count);
            std::lock_guard<std::mutex> lock(WavMutex);
            Wav.Write(buffer.data(), count);
            written += count;
        }
    }
}

}  // namespace

uint64_t ShowClockMicros() {
    if (ClockVirtual.load()) {
        return MulDiv(VirtualFrames.load(), 1000000, VirtualFps.load());
    }
    if (uint64_t(*clock)() = HostClock.load()) {
        return clock();
    }
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - RealEpoch)
            .count());
}

bool MachineClockIsVirtual() {
    return ClockVirtual.load();
}

void MachineUseVirtualClock(uint32_t fps) {
    VirtualFps.store(fps == 0 ? kDefaultFps : fps);
    VirtualFrames.store(0);
    HostClock.store(nullptr);
    ClockVirtual.store(true);
    MusicStartMicros.store(-1);
    std::lock_guard<std::mutex> lock(KeysMutex);
    NextKey = 0;
}

void MachineUseRealClock() {
    RealEpoch = SteadyClock::now();
    HostClock.store(nullptr);
    ClockVirtual.store(false);
    MusicStartMicros.store(-1);
    std::lock_guard<std::mutex> lock(KeysMutex);
    NextKey = 0;
}

void MachineUseHostClock(uint64_t (*micros)()) {
    MachineUseRealClock();
    HostClock.store(micros);
}

uint32_t MachineVirtualFps() {
    return VirtualFps.load();
}
uint64_t MachineFrameCount() {
    return VirtualFrames.load();
}

void MachineSetScriptedKeys(const std::vector<ScriptedKey>& keys) {
    std::lock_guard<std::mutex> lock(KeysMutex);
    Keys = keys;
    std::stable_sort(Keys.begin(), Keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.micros < b.micros;
    });
    NextKey = 0;
}

void MachineAttachHost(HostPort* host) {
    AttachedHost.store(host);
}
HostPort* MachineHost() {
    return AttachedHost.load();
}

void MachineSetMusicClock(int64_t (*ticksSincePlay)()) {
    MusicClock.store(ticksSincePlay ? ticksSincePlay : &SoundKitTicksSincePlay);
}

int64_t MachineTicksSincePlay() {
    return MusicClock.load()();
}

void MachineYield() {
    HostPort* host = AttachedHost.load();
    NoteMusicStart();
    if (ClockVirtual.load()) {
        const uint64_t frame = VirtualFrames.fetch_add(1) + 1;
        RunDueVirtualTicks(frame);
        const uint64_t now = ShowClockMicros();
        DeliverDueKeys(now);
        KeyboardControllerTick(now);
        EmitVirtualAudio(frame, host);
        if (host) {
            host->OnYield(CurrentVideoView());
        }
        return;
    }
    if (host) {
        host->OnYield(CurrentVideoView());
    } else {
        // Nothing to pace against: at least do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (HostClock.load()) {
        RunDueVirtualTicks(0, ShowClockMicros());
    }
}

void MachineStartTimer(uint32_t rateMilliHz, void (*tick)()) {
    MachineStopTimer();
    std::lock_guard<std::mutex> lock(Timer.mutex);
    Timer.rateMilliHz = rateMilliHz;
    Timer.tick = tick;
    Timer.stop = false;
    Timer.virtualStartFrame = VirtualFrames.load();
    Timer.virtualTicksRun = 0;
    Timer.hostStartMicros = ShowClockMicros();
    if (!ClockVirtual.load() && !HostClock.load() && tick && rateMilliHz > 0) {
        Timer.thread = std::thread(TimerThreadMain, rateMilliHz, tick);
    }
}

void MachineStopTimer() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(Timer.mutex);
        Timer.stop = true;
        Timer.tick = nullptr;
        thread = std::move(Timer.thread);
    }
    Timer.wake.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stopped from its own callback: it ends after this tick
        } else {
            thread.join();
        }
    }
}

bool MachineAudioDeviceAvailable() {
    HostPort* host = AttachedHost.load();
    return host && host->AudioDeviceAvailable();
}

uint32_t MachineSampleRate() {
    return kSampleRate;
}

bool MachineOpenAudio(AudioSink sink, const char* wavPath, MachineMixFunction mix) {
    std::lock_guard<std::recursive_mutex> audioLock(AudioMutex);
    MachineCloseAudio();
    HostPort* host = AttachedHost.load();
    const bool isVirtual = ClockVirtual.load();
    switch (sink) {
        case AudioSink::kNone:
            break;
        case AudioSink::kWavFile: {
            if (!wavPath || !*wavPath) {
                return false;
            }
            std::lock_guard<std::mutex> lock(WavMutex);
            if (!Wav.Open(wavPath, kSampleRate, 2)) {
                return false;
            }
            break;
        }
        case AudioSink::kDevice:
        case AudioSink::kCapture:
            // On the virtual clock the capture's soundtrack stands in for any device (with no
            // capture attached the mix is pulled and dropped); in real time the host opens one.
            if (isVirtual) {
                break;
            }
            if (sink == AudioSink::kCapture || !host || !host->AudioDeviceAvailable()) {
                return false;
            }
            Mix.store(mix);
            if (!host->OpenAudioDevice(kSampleRate)) {
                Mix.store(nullptr);
                return false;
            }
            break;
    }
    OpenSink = sink;
    AudioOpen = true;
    Mix.store(sink == AudioSink::kNone ? nullptr : mix);
    if (sink == AudioSink::kWavFile && !isVirtual) {
        WavThreadStop.store(false);
        WavThread = std::thread(WavThreadMain);
    }
    return true;
}

void MachineCloseAudio() {
    std::lock_guard<std::recursive_mutex> audioLock(AudioMutex);
    if (!AudioOpen) {
        return;
    }
    if (WavThread.joinable()) {
        WavThreadStop.store(true);
        WavThread.join();
    }
    if (OpenSink == AudioSink::kDevice && !ClockVirtual.load()) {
        if (HostPort* host = AttachedHost.load()) {
            host->CloseAudioDevice();
        }
    }
    Mix.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(WavMutex);
        Wav.Close();
    }
    AudioOpen = false;
    OpenSink = AudioSink::kNone;
}

void MachinePullAudio(int16_t* stereo, size_t frames) {
    PullMix(stereo, frames);
}

void MachineDeliverKey(uint8_t scanCode, bool extended, bool down) {
    TraceEvent("key", {TraceInt("scancode", scanCode), TraceBool("down", down)});
    KeyboardControllerKey(scanCode, extended, down, ShowClockMicros());
}

void MachineServiceKeys() {
    NoteMusicStart();
    const uint64_t now = ShowClockMicros();
    DeliverDueKeys(now);
    KeyboardControllerTick(now);
}

void MachineTeardown() {
    MachineStopTimer();
    MachineCloseAudio();
    if (HostPort* host = AttachedHost.exchange(nullptr)) {
        host->Shutdown();
    }
    TraceClose();
    MachineUseVirtualClock(kDefaultFps);
}
