// The page side of the simulated PC. At each yield the frame goes through the DAC onto the
// canvas and the demo gives the browser its turn (Asyncify unwinds the stack into the event loop
// and rewinds it when the page resumes it), the audio queue is topped up, and keys held down
// repeat. Key events arrive from the page between yields, as IRQ 1 would.
#include "host/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/show_control.h"

// The page's half, in web/druml-page.js (Module.drumlPage).
EM_JS(void, druml_present, (const uint8_t* rgba), { Module.drumlPage.present(rgba); });
EM_JS(void, druml_set_state, (const char* state),
      { Module.drumlPage.setState(UTF8ToString(state)); });
EM_JS(double, druml_clock_micros, (), { return Module.drumlPage.clockMicros(); });
EM_JS(int, druml_audio_open, (int rate), { return Module.drumlPage.audioOpen(rate) ? 1 : 0; });
EM_JS(void, druml_audio_close, (), { Module.drumlPage.audioClose(); });
EM_JS(double, druml_audio_ahead, (), { return Module.drumlPage.audioAhead(); });
EM_JS(void, druml_audio_queue, (const int16_t* stereo, int frames),
      { Module.drumlPage.audioQueue(stereo, frames); });
// Back to the browser until its next animation frame, for a while, or for good.
EM_JS(void, druml_wait_frame, (),
      { Asyncify.handleSleep(function(wakeUp) { Module.drumlPage.afterFrame(wakeUp); }); });
EM_JS(void, druml_pause, (int ms),
      { Asyncify.handleSleep(function(wakeUp) { Module.drumlPage.after(ms, wakeUp); }); });
EM_JS(void, druml_halt, (), { Asyncify.handleSleep(function(wakeUp){}); });

namespace {

// How much mixed sound is kept queued ahead of what plays: enough to cover the longest pause
// between yields (a picture being decoded), small enough that volume keys answer at once.
constexpr double kAudioAheadSeconds = 0.25;
constexpr size_t kAudioChunkFrames = 2048;

class WebHost final : public HostPort {
  public:
    explicit WebHost(const WebHostConfig& config) : config_(config) {}

    void OnYield(const VideoCardView& view) override {
        if (config_.hold) {
            HoldYield(view);
            return;
        }
        TopUpAudio();
        frame_.CopyFrom(view);
        if (haveShown_ && frame_ == shown_) {
            druml_pause(2);  // a wait polling the tick counter: nothing new to show
        } else {
            Present(frame_);
            std::swap(frame_, shown_);
            haveShown_ = true;
            druml_wait_frame();  // one frame per display refresh
        }
        TopUpAudio();
        MachineServiceKeys();
    }

    bool AudioDeviceAvailable() override { return true; }
    bool OpenAudioDevice(uint32_t sampleRate) override {
        audioOpen_ = druml_audio_open(static_cast<int>(sampleRate)) != 0;
        return audioOpen_;
    }
    void CloseAudioDevice() override {
        audioOpen_ = false;
        druml_audio_close();
    }

    bool HandOverExit(int status) override {
        // The page has no process to end: tear down, say how it ended, and stop here for good
        // (returning would let the caller wait in a loop the tab cannot leave).
        if (!exiting_) {
            exiting_ = true;
            // What the card shows now (black in text mode), as a capture's last frame would.
            frame_.CopyFrom(CurrentVideoView());
            Present(frame_);
            MachineTeardown();
            druml_set_state(status == 0 ? "ended" : "error");
        }
        druml_halt();
        return true;
    }

    void Shutdown() override {
        if (audioOpen_) {
            CloseAudioDevice();
        }
    }

  private:
    // The frames before the held one are a pre-roll the machine does not show: the first
    // yield seen here is the held frame.
    void HoldYield(const VideoCardView& view) {
        frame_.CopyFrom(view);
        Present(frame_);
        druml_set_state("held");
        druml_halt();
    }

    void Present(const HostFrame& frame) {
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = frame.dac + i * 3;
            lut[i] = uint32_t{DacTo8Bit(c[0])} | uint32_t{DacTo8Bit(c[1])} << 8 |
                     uint32_t{DacTo8Bit(c[2])} << 16 | 0xFF000000u;
        }
        rgba_.resize(frame.pixels.size());
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            rgba_[i] = lut[frame.pixels[i]];
        }
        druml_present(reinterpret_cast<const uint8_t*>(rgba_.data()));
    }

    void TopUpAudio() {
        if (!audioOpen_) {
            return;
        }
        const double chunkSeconds =
            static_cast<double>(kAudioChunkFrames) / static_cast<double>(MachineSampleRate());
        for (double ahead = druml_audio_ahead(); ahead < kAudioAheadSeconds;
             ahead += chunkSeconds) {
            mix_.resize(kAudioChunkFrames * 2);
            MachinePullAudio(mix_.data(), kAudioChunkFrames);
            druml_audio_queue(mix_.data(), static_cast<int>(kAudioChunkFrames));
        }
    }

    const WebHostConfig config_;
    HostFrame frame_;
    HostFrame shown_;
    bool haveShown_ = false;
    bool audioOpen_ = false;
    bool exiting_ = false;
    std::vector<uint32_t> rgba_;
    std::vector<int16_t> mix_;
};

}  // namespace

std::unique_ptr<HostPort> CreateWebHost(const WebHostConfig& config) {
    return std::make_unique<WebHost>(config);
}

void WebSetPageState(const char* state) {
    druml_set_state(state);
}

uint64_t WebClockMicros() {
    const double micros = druml_clock_micros();
    return micros > 0 ? static_cast<uint64_t>(micros) : 0;
}

// A key from the page: a set-1 make code, extended for the keys behind the 0xE0 prefix.
extern "C" EMSCRIPTEN_KEEPALIVE void WebKey(int scanCode, int extended, int down) {
    if (scanCode > 0 && scanCode < 0x80) {
        MachineDeliverKey(static_cast<uint8_t>(scanCode), extended != 0, down != 0);
    }
}

// Where the show is, on the clock of --start and ?at=, in seconds.
extern "C" EMSCRIPTEN_KEEPALIVE double WebShowSeconds() {
    return static_cast<double>(MachineShowMicros()) / 1e6;
}

// The part of the running order playing now (an index into WebChaptersJson), or -1.
extern "C" EMSCRIPTEN_KEEPALIVE int WebChapterIndex() {
    return MachineChapterAt(MachineShowMicros());
}

// The chapters as JSON: [{"name": "...", "start": seconds}, ...]. The text lives until the
// next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebChaptersJson() {
    static std::string json;
    json = "[";
    for (const ShowChapter& chapter : MachineChapters()) {
        if (json.size() > 1) {
            json += ",";
        }
        json += "{\"name\":\"";
        for (const char c : chapter.name) {
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                json += escaped;
            } else {
                json += c;
            }
        }
        char start[32];
        std::snprintf(start, sizeof start, "%.6f", static_cast<double>(chapter.startMicros) / 1e6);
        json += "\",\"start\":";
        json += start;
        json += "}";
    }
    json += "]";
    return json.c_str();
}

// Goes on from that moment of the show (seconds on the clock of --start and ?at=), exactly as
// a capture has it there; acted on at the show's next yield.
extern "C" EMSCRIPTEN_KEEPALIVE void WebSeek(double seconds) {
    const double micros = seconds > 0 ? std::min(seconds, 1e9) * 1e6 : 0;
    MachineSeek(static_cast<uint64_t>(micros));
}

// Pauses (1) or resumes (0): the frame stays, the music is silent, and the show goes on from
// the same moment.
extern "C" EMSCRIPTEN_KEEPALIVE void WebSetPaused(int paused) {
    MachineSetPaused(paused != 0);
}
