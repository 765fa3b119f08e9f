// Real time without a window: one thread; at each yield the host side runs (scripted keys,
// typematic repeats) and a new frame is "shown" at the refresh of mode 13h unless unpaced.
#include <chrono>
#include <thread>

#include "host/hosts.h"
#include "host/interrupt.h"
#include "host/sdl_audio.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kRefresh = std::chrono::microseconds(14286);  // 70 Hz

class HeadlessHostImpl final : public HostPort {
  public:
    explicit HeadlessHostImpl(const MachineConfig& config) : unpaced_(config.unpaced) {
        audio_.Init();
        nextRefresh_ = SteadyClock::now();
    }

    void OnYield(const VideoCardView& view) override {
        ExitIfInterrupted();
        MachineServiceKeys();
        staging_.CopyFrom(view);
        if (haveShown_ && staging_ == shown_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (!unpaced_) {
            // The previous frame is taken at the next refresh; this one waits for it.
            nextRefresh_ += kRefresh;
            const SteadyClock::time_point now = SteadyClock::now();
            if (nextRefresh_ < now) {
                nextRefresh_ = now;
            } else {
                std::this_thread::sleep_until(nextRefresh_);
            }
        }
        std::swap(staging_, shown_);
        haveShown_ = true;
    }
    bool AudioDeviceAvailable() override { return audio_.Available(); }
    std::string AudioDeviceProblem() override { return audio_.Problem(); }
    bool OpenAudioDevice(uint32_t sampleRate) override { return audio_.Open(sampleRate); }
    void CloseAudioDevice() override { audio_.Close(); }
    void Shutdown() override { audio_.Close(); }

    const HostFrame& Shown() const { return shown_; }

  private:
    const bool unpaced_;
    SdlAudio audio_;
    HostFrame staging_;
    HostFrame shown_;
    bool haveShown_ = false;
    SteadyClock::time_point nextRefresh_;
};

}  // namespace

std::unique_ptr<HostPort> CreateHeadlessHost(const MachineConfig& config) {
    return std::make_unique<HeadlessHostImpl>(config);
}

void HeadlessShownRgb(HostPort* host, std::vector<uint8_t>& rgb) {
    HostFrameToRgb(static_cast<HeadlessHostImpl*>(host)->Shown(), rgb);
}
