// The show clock. Real: a steady clock. Virtual: moves one video frame per yield. A pre-roll
// runs the virtual clock up to the range's start and then goes on in real time from there.
#include <atomic>

#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"

namespace {

std::atomic<bool> ClockVirtual{true};
std::atomic<uint32_t> VirtualFps{kMachineDefaultFps};
std::atomic<uint64_t> VirtualFrames{0};
std::atomic<int64_t> RealEpochTicks{MachineSteadyClock::now().time_since_epoch().count()};
// Set when the host keeps the show clock (a browser's audio clock), with what to add to it so
// that it goes on from where a pre-roll left the show clock.
std::atomic<uint64_t (*)()> HostClock{nullptr};
std::atomic<int64_t> HostOffset{0};
// The host's clock during a pre-roll on the virtual clock, taken up again at its end.
std::atomic<uint64_t (*)()> PrerollHostClock{nullptr};

void SetRealEpoch(MachineSteadyClock::time_point epoch) {
    RealEpochTicks.store(epoch.time_since_epoch().count());
}

}  // namespace

MachineSteadyClock::time_point ClockRealEpoch() {
    return MachineSteadyClock::time_point(MachineSteadyClock::duration(RealEpochTicks.load()));
}

uint64_t ShowClockMicros() {
    if (ClockVirtual.load()) {
        return MulDiv(VirtualFrames.load(), 1000000, VirtualFps.load());
    }
    if (uint64_t(*clock)() = HostClock.load()) {
        const int64_t micros = static_cast<int64_t>(clock()) + HostOffset.load();
        return micros > 0 ? static_cast<uint64_t>(micros) : 0;
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     MachineSteadyClock::now() - ClockRealEpoch())
                                     .count());
}

bool MachineClockIsVirtual() {
    return ClockVirtual.load();
}

void MachineUseVirtualClock(uint32_t fps) {
    VirtualFps.store(fps == 0 ? kMachineDefaultFps : fps);
    VirtualFrames.store(0);
    HostClock.store(nullptr);
    ClockVirtual.store(true);
    KeysRewind();
}

void MachineUseRealClock() {
    SetRealEpoch(MachineSteadyClock::now());
    HostClock.store(nullptr);
    ClockVirtual.store(false);
    KeysRewind();
}

void MachineUseHostClock(uint64_t (*micros)()) {
    MachineUseRealClock();
    HostOffset.store(0);
    PrerollHostClock.store(nullptr);
    HostClock.store(micros);
}

void ClockKeepHostForPreroll() {
    PrerollHostClock.store(HostClock.load());
}

bool ClockIsHostKept() {
    return HostClock.load() != nullptr;
}

void ClockGoReal() {
    const uint64_t now = ShowClockMicros();
    if (uint64_t(*clock)() = PrerollHostClock.exchange(nullptr)) {
        HostClock.store(clock);
    }
    ClockResumeAt(now);
}

void ClockResumeAt(uint64_t micros) {
    if (uint64_t(*clock)() = HostClock.load()) {
        HostOffset.store(static_cast<int64_t>(micros) - static_cast<int64_t>(clock()));
    }
    SetRealEpoch(MachineSteadyClock::now() - std::chrono::microseconds(micros));
    ClockVirtual.store(false);
}

void ClockRestartVirtual() {
    if (!ClockVirtual.load()) {
        PrerollHostClock.store(HostClock.load());
    }
    HostClock.store(nullptr);
    VirtualFrames.store(0);
    ClockVirtual.store(true);
}

uint32_t MachineVirtualFps() {
    return VirtualFps.load();
}

uint64_t MachineFrameCount() {
    return VirtualFrames.load();
}

uint64_t ClockVirtualFrames() {
    return VirtualFrames.load();
}

uint64_t ClockAdvanceFrame() {
    return VirtualFrames.fetch_add(1) + 1;
}

uint64_t MachineFrameAtMicros(uint64_t micros, uint32_t fps) {
    // The first frame that starts at or after `micros`.
    const uint64_t scaled = static_cast<uint64_t>(static_cast<unsigned __int128>(micros) * fps);
    return scaled / 1000000 + (scaled % 1000000 != 0 ? 1 : 0);
}
