/*
 * Plays the machine's sound through SDL, which pulls samples from its own thread by way of
 * PullCallback. Init starts the audio subsystem, Available opens a device once as a trial and
 * remembers the answer, and Open refuses to go on without that answer being yes. The mutex guards
 * the device and the remembered state; the callback does not take it.
 */
#include "host/sdl_audio.h"

#include <cstring>

#include "host/quiet_stderr.h"

#include "platform/host_port.h"

namespace {

// SDL counts bytes, the machine counts stereo frames of two 16-bit samples: 4096 bytes are 1024
// frames.
void PullCallback(void*, Uint8* stream, int length) {
    MachinePullAudio(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4);
}

SDL_AudioSpec WantedSpec(uint32_t sampleRate) {
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(sampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kSdlAudioBufferFrames;
    want.callback = PullCallback;
    return want;
}

}  // namespace

// The device goes before the subsystem it belongs to.
SdlAudio::~SdlAudio() {
    Close();
    if (initialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudio::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_) {
        return;
    }
    StderrSilencer quiet;
    initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!initialised_) {
        problem_ = SDL_GetError();
    }
}

bool SdlAudio::Available() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (probed_) {
        return available_;
    }
    // Set ahead of the checks so that a failure is remembered as well. Init must therefore come
    // first: an earlier call would settle on no for good.
    probed_ = true;
    if (!initialised_) {
        if (problem_.empty()) {
            problem_ = "SDL's audio did not start";
        }
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) {
        problem_ = std::string("SDL's audio driver is '") + (driver ? driver : "") +
                   "', which plays to no speaker";
        return false;
    }
    // A driver that loads is not yet a device: only opening one tells.
    StderrSilencer quiet;
    SDL_AudioSpec want = WantedSpec(44100);
    SDL_AudioSpec have;
    const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (probe != 0) {
        SDL_CloseAudioDevice(probe);
        available_ = true;
    } else {
        problem_ = SDL_GetError();
    }
    return available_;
}

// Available takes the mutex itself, and std::mutex is not recursive, so it has to return before
// the lock here.
std::string SdlAudio::Problem() {
    Available();
    std::lock_guard<std::mutex> lock(mutex_);
    return available_ ? std::string() : problem_;
}

bool SdlAudio::Open(uint32_t sampleRate) {
    if (!Available()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    StderrSilencer quiet;
    SDL_AudioSpec want = WantedSpec(sampleRate);
    SDL_AudioSpec have;
    // No changes allowed: SDL converts, so the mixer always gets what it was asked for.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        return false;
    }
    // SDL opens a device paused; the callback starts to be called from here.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// May be called repeatedly or with nothing open. The mutex stays held during the wait, so a
// callback that took it would deadlock.
void SdlAudio::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        device_ = 0;
    }
}
