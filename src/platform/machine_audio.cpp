// The audio sinks the kit opens: a host's device, a WAV file, a capture's soundtrack, or
// nothing. Real time: the device pulls the mix on its own thread, a WAV file is written by a
// thread at the real-time pace. Virtual time: each yield mixes its slice and hands it on.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit.h"
#include "platform/fatal.h"
#include "platform/host_port.h"
#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"
#include "platform/machine_wav.h"

namespace {

std::atomic<MachineMixFunction> Mix{nullptr};
std::recursive_mutex AudioMutex;  // open / close from the demo thread or the exit path
AudioSink OpenSink = AudioSink::kNone;
bool AudioOpen = false;
bool DeviceDeferred = false;  // a device sink opened during a pre-roll: opened at its end
WavWriter Wav;
std::string WavPath;
std::mutex WavMutex;
std::thread& WavThread = *new std::thread;
std::atomic<bool> WavThreadStop{false};
std::vector<int16_t> YieldAudio;

// A slice of the open sink's mix, silence when nothing mixes.
void PullMix(int16_t* stereo, size_t frames) {
    MachineMixFunction mix = Mix.load();
    if (mix) {
        mix(stereo, frames);
    } else {
        std::fill(stereo, stereo + frames * 2, int16_t{0});
    }
}

void WavThreadMain() {
    const MachineSteadyClock::time_point start = MachineSteadyClock::now();
    std::vector<int16_t> buffer;
    uint64_t written = 0;
    while (!WavThreadStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint64_t elapsed = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(MachineSteadyClock::now() - start)
                .count());
        const uint64_t due = MulDiv(elapsed, kMachineSampleRate, 1000000);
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

void StartWavThread() {
    WavThreadStop.store(false);
    WavThread = std::thread(WavThreadMain);
}

// The sound file of --sound wav: could not be finished: say so, and what it holds.
void ReportWavFailure() {
    const double seconds = static_cast<double>(Wav.FramesWritten()) / kMachineSampleRate;
    std::fprintf(stderr, "druml: cannot write the sound file %s: %s; its first %.1f s are kept\n",
                 WavPath.c_str(), std::strerror(Wav.Error()), seconds);
    MarkOutputFailed();
}

}  // namespace

void AudioEmitVirtual(uint64_t frame, HostPort* host, bool keep) {
    const uint64_t fps = MachineVirtualFps();
    // Whole samples up to the end of this frame: the fractions add up, so N frames carry
    // exactly floor(N x rate / fps) samples.
    const size_t count = static_cast<size_t>(MulDiv(frame, kMachineSampleRate, fps) -
                                             MulDiv(frame - 1, kMachineSampleRate, fps));
    if (!keep) {
        // Before the range: the music only moves on to where it would be.
        if (MachineMixFunction mix = Mix.load()) {
            mix(nullptr, count);
        }
        return;
    }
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

void AudioGoReal() {
    std::lock_guard<std::recursive_mutex> audioLock(AudioMutex);
    if (!AudioOpen) {
        return;
    }
    if (DeviceDeferred) {
        DeviceDeferred = false;
        HostPort* host = MachineHost();
        if (!host || !host->OpenAudioDevice(kMachineSampleRate)) {
            std::fputs("druml: the sound device could not be opened; playing on silently\n",
                       stderr);
            Mix.store(nullptr);
        }
    } else if (OpenSink == AudioSink::kWavFile) {
        StartWavThread();
    }
}

bool MachineAudioDeviceAvailable() {
    HostPort* host = MachineHost();
    return host && host->AudioDeviceAvailable();
}

std::string MachineAudioDeviceProblem() {
    HostPort* host = MachineHost();
    return host ? host->AudioDeviceProblem() : std::string();
}

uint32_t MachineSampleRate() {
    return kMachineSampleRate;
}

bool MachineOpenAudio(AudioSink sink, const char* wavPath, MachineMixFunction mix) {
    std::lock_guard<std::recursive_mutex> audioLock(AudioMutex);
    MachineCloseAudio();
    HostPort* host = MachineHost();
    const bool isVirtual = MachineClockIsVirtual();
    const bool preroll = isVirtual && MachineRealTimeAhead();
    switch (sink) {
        case AudioSink::kNone:
            break;
        case AudioSink::kWavFile: {
            if (!wavPath || !*wavPath) {
                return false;
            }
            std::lock_guard<std::mutex> lock(WavMutex);
            WavPath = wavPath;
            if (!Wav.Open(wavPath, kMachineSampleRate, 2)) {
                // Said with the show's own message that follows, after the screen is given back
                // (which clears a terminal).
                SetFatalNote(std::string("druml: cannot write the sound file ") + wavPath + ": " +
                             std::strerror(Wav.Error()));
                return false;
            }
            break;
        }
        case AudioSink::kDevice:
        case AudioSink::kCapture:
            // On the virtual clock the capture's soundtrack stands in for any device (with no
            // capture attached the mix is pulled and dropped); in real time the host opens one,
            // after the pre-roll when there is one.
            if (isVirtual && !preroll) {
                break;
            }
            if (sink == AudioSink::kCapture || !host || !host->AudioDeviceAvailable()) {
                return false;
            }
            if (preroll) {
                DeviceDeferred = true;
                break;
            }
            Mix.store(mix);
            if (!host->OpenAudioDevice(kMachineSampleRate)) {
                Mix.store(nullptr);
                return false;
            }
            break;
    }
    OpenSink = sink;
    AudioOpen = true;
    Mix.store(sink == AudioSink::kNone ? nullptr : mix);
    if (sink == AudioSink::kWavFile && !isVirtual) {
        StartWavThread();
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
    if (OpenSink == AudioSink::kDevice && !DeviceDeferred && !MachineClockIsVirtual()) {
        if (HostPort* host = MachineHost()) {
            host->CloseAudioDevice();
        }
    }
    DeviceDeferred = false;
    Mix.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(WavMutex);
        if (OpenSink == AudioSink::kWavFile && !Wav.Close()) {
            ReportWavFailure();
        }
    }
    AudioOpen = false;
    OpenSink = AudioSink::kNone;
}

void MachinePullAudio(int16_t* stereo, size_t frames) {
    PullMix(stereo, frames);
}
