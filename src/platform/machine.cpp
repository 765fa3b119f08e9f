// The yield points, the host the machine is plugged into, the range of the show that is shown
// and the teardown.
#include "platform/machine.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/exit.h"
#include "platform/host_port.h"
#include "platform/keyboard_controller.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"
#include "platform/soundkit.h"
#include "platform/trace.h"

namespace {

std::atomic<HostPort*> AttachedHost{nullptr};
std::atomic<int64_t (*)()> MusicClock{&SoundKitTicksSincePlay};

// The range: frames before StartFrame are run but not shown; at EndMicros the show ends.
std::atomic<uint64_t> StartMicros{0};
std::atomic<uint64_t> StartFrame{0};
std::atomic<uint64_t> EndMicros{0};  // 0: none
std::atomic<uint64_t> EndFrame{0};
std::atomic<bool> RealAfterStart{false};  // a pre-roll: the real clock takes over at the start
std::atomic<bool> Ending{false};
// The show-clock moment of the newest frame shown.
std::atomic<uint64_t> ShownMicros{0};
thread_local int HostCalls = 0;

void HandToHost(HostPort* host) {
    ++HostCalls;
    host->OnYield(CurrentVideoView());
    --HostCalls;
}

// The show's own normal end (the quit handler it set), as if it had ended here.
[[noreturn]] void EndTheShow() {
    Ending.store(true);
    QuitProgram();
}

}  // namespace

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

void MachineSetRange(uint64_t startMicros, uint64_t endMicros) {
    const uint32_t fps = MachineVirtualFps();
    StartMicros.store(startMicros);
    StartFrame.store(MachineFrameAtMicros(startMicros, fps));
    EndMicros.store(endMicros);
    EndFrame.store(endMicros > 0 ? MachineFrameAtMicros(endMicros, fps) : 0);
    Ending.store(false);
    // In real time, the part before the start runs on the virtual clock, as fast as it can.
    RealAfterStart.store(false);
    if (!MachineClockIsVirtual() && StartFrame.load() > 0) {
        ClockKeepHostForPreroll();
        MachineUseVirtualClock(fps);
        RealAfterStart.store(true);
    }
}

bool MachineInHostCall() {
    return HostCalls > 0;
}

void MachineHandToHost(HostPort* host) {
    HandToHost(host);
}

uint64_t MachineShownFrameMicros() {
    return ShownMicros.load();
}

bool MachineFrameUnseen() {
    return MachineClockIsVirtual() && ClockVirtualFrames() < StartFrame.load();
}

void RangeRestartAt(uint64_t startMicros) {
    StartMicros.store(startMicros);
    StartFrame.store(MachineFrameAtMicros(startMicros, MachineVirtualFps()));
    RealAfterStart.store(true);
}

void RangeEndPreroll() {
    RealAfterStart.store(false);
}

bool MachineShowEnding() {
    return Ending.load();
}

bool MachineRealTimeAhead() {
    return RealAfterStart.load();
}

void MachineYield() {
    if (Ending.load()) {
        return;  // the end of the show is on its way out: nothing more is shown
    }
    HostPort* host = AttachedHost.load();
    KeysNoteMusicStart();
    if (MachineClockIsVirtual()) {
        const uint64_t index = ClockVirtualFrames();  // of the frame this yield emits
        const uint64_t endFrame = EndFrame.load();
        if (endFrame > 0 && index >= endFrame) {
            EndTheShow();
        }
        const uint64_t frame = ClockAdvanceFrame();
        TimerRunDueVirtualTicks(frame);
        if (!TransportReplaying()) {
            // A replay's pre-roll takes no time on the keys' clock: they wait for its end.
            const uint64_t now = KeyClockMicros();
            KeysDeliverDue(now);
            KeyboardControllerTick(now);
        }
        const bool shown = index >= StartFrame.load();
        AudioEmitVirtual(frame, host, shown && !RealAfterStart.load());
        if (RealAfterStart.load()) {
            if (frame >= StartFrame.load()) {
                // The pre-roll is over: the show goes on in real time from here.
                RealAfterStart.store(false);
                if (TransportReplaying()) {
                    TransportEndReplay();
                } else {
                    ClockGoReal();
                    TimerGoReal();
                    AudioGoReal();
                }
            }
            return;
        }
        if (shown) {
            ShownMicros.store(MulDiv(index, 1000000, MachineVirtualFps()));
            if (host) {
                HandToHost(host);
            }
        }
        return;
    }
    const uint64_t end = EndMicros.load();
    if (end > 0 && ShowClockMicros() >= end) {
        EndTheShow();
    }
    TransportSeekIfAsked();
    ShownMicros.store(TransportShownMicros());
    if (host) {
        HandToHost(host);
    } else {
        // Nothing to pace against: at least do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TransportHoldWhilePaused(host);
    if (ClockIsHostKept()) {
        TimerRunDueVirtualTicks(0, ShowClockMicros());
    }
}

void MachineTeardown() {
    MachineStopTimer();
    MachineCloseAudio();
    if (HostPort* host = AttachedHost.exchange(nullptr)) {
        host->Shutdown();
    }
    TraceClose();
    MachineUseVirtualClock(kMachineDefaultFps);
    MachineSetRange(0, 0);
    ShownMicros.store(0);
    TransportReset();
}
