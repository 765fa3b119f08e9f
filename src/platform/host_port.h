// The seam between the simulated PC and what it is plugged into (a window, a headless clock, a
// capture). Only platform/ and host/ see it. The machine calls the host at its yield points and
// for an audio device; the host calls back for keys and audio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_card.h"

// What the card shows, copied at a yield: always 320 x 200 (other modes are cropped or padded
// with index 0; text mode is all index 0 on a black DAC), one palette index per pixel.
struct HostFrame {
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 200;
    bool graphics = false;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight);
    uint8_t dac[768] = {};  // 6-bit r, g, b

    void CopyFrom(const VideoCardView& view);
    // Whether CopyFrom(view) would give this frame.
    bool SameAs(const VideoCardView& view) const;
    bool operator==(const HostFrame& other) const;
};

// A DAC intensity as the screen shows it: 6 bits widened to 8.
inline uint8_t DacTo8Bit(uint8_t v) {
    v &= 0x3F;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
// The frame through the DAC, 3 bytes (r, g, b) per pixel.
void HostFrameToRgb(const HostFrame& frame, std::vector<uint8_t>& rgb);

class HostPort {
  public:
    virtual ~HostPort() = default;
    // Every yield, on the demo thread, after the clock moved and the timer callbacks due ran.
    // A real-time host may wait here (pacing); a capture emits the frame.
    virtual void OnYield(const VideoCardView& view) = 0;
    // Virtual clock only: this yield's slice of the soundtrack (interleaved stereo).
    virtual void OnAudio(const int16_t* stereo, size_t frames) {
        (void)stereo;
        (void)frames;
    }
    // Whether the kit's "device" goes somewhere real (a sound card, or a capture's soundtrack).
    virtual bool AudioDeviceAvailable() { return false; }
    // Why there is none, in the audio library's words (empty when unknown).
    virtual std::string AudioDeviceProblem() { return {}; }
    // Real time: opens the device, which pulls MachinePullAudio. A capture takes the audio at
    // its yields instead and only says yes.
    virtual bool OpenAudioDevice(uint32_t sampleRate) {
        (void)sampleRate;
        return false;
    }
    virtual void CloseAudioDevice() {}
    // ExitProgram called on a thread that must not tear the host down (not the one owning the
    // window): the host takes the exit over and returns true; the caller then never returns.
    virtual bool HandOverExit(int status) {
        (void)status;
        return false;
    }
    // Window closed, capture finished. Called once, by MachineTeardown.
    virtual void Shutdown() = 0;
};

// For the host: the audio the open sink mixes (silence when nothing mixes), any thread.
void MachinePullAudio(int16_t* stereo, size_t frames);
// A key event from the host's keyboard: traced, then given to the keyboard controller.
void MachineDeliverKey(uint8_t scanCode, bool extended, bool down);
// Real time, on the host side: the scripted keys that are due and the typematic repeats.
void MachineServiceKeys();
