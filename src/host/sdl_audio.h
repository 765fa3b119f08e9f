// The SDL audio device shared by the window and the headless host. SDL's dummy and disk
// drivers are not devices; probing must neither hang nor print the drivers' complaints.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>

// Frames a pull mixes. The picture's clock starts at play, the music's first sample is mixed at
// the next pull and heard after the buffer the device holds: the picture leads the sound by up
// to two buffers. 1,024 frames made that 23-46 ms (more than a frame at 70 Hz); 256 frames
// make it 6-12 ms (bench/bench_audio_lead.cpp).
inline constexpr int kSdlAudioBufferFrames = 256;

class SdlAudio {
  public:
    SdlAudio() = default;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    ~SdlAudio();

    // Starts SDL's audio subsystem; call on the thread that owns SDL, before the show starts.
    void Init();
    bool Available();
    // Why Available() said no, in SDL's words; empty while a device is there.
    std::string Problem();
    bool Open(uint32_t sampleRate);
    void Close();

  private:
    std::mutex mutex_;
    bool initialised_ = false;
    bool probed_ = false;
    bool available_ = false;
    std::string problem_;
    SDL_AudioDeviceID device_ = 0;
};
