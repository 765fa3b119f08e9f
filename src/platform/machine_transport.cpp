// Pause and seek, acted on at the demo's yields in a real-time show (a recording has neither).
// Pause: the show stops at the frame just handed over; the clock, the kit's timer and the music
// stand, the host keeps being called with the same frame (its window stays live), and resume
// goes on from the same moment. Seek: the demo's running order is one straight sequence, so a
// seek unwinds it from the yield it is at (TransportUnwind, thrown there and caught by
// MachineRunSeekable around the running order; the demo's frames hold nothing to destroy) and
// runs it again from the music's start: the screen, the scenes' animation and the tick counter
// put back, the music rewound, and everything before the moment a pre-roll, as --start has it
// (frames stepped, not drawn; music passed over, not mixed). Nothing is loaded again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host_port.h"
#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"
#include "platform/pc_internal.h"
#include "platform/show_control.h"
#include "platform/soundkit.h"
#include "platform/trace.h"

namespace {

struct TransportUnwind {};

constexpr uint64_t kStepMicros = 5000000;  // Left / Right

std::atomic<bool> Seekable{false};  // the running order runs inside MachineRunSeekable
std::atomic<bool> Replaying{false};
std::atomic<bool> Replayed{false};
// Demo thread only.
uint64_t ReplayTarget = 0;
// A replay that ended paused: the clock stands at its target and the timer waits for the
// resume, so the frame drawn and shown is the target's (in real time the timer would move the
// tick counter on while the frame is drawn).
bool HeldAtTarget = false;
uint64_t HeldMicros = 0;
uint64_t KeysAtSeek = 0;
MachineSteadyClock::time_point SteadyAtSeek;
VideoCardScreen StartScreen;

bool Live() {
    return !MachineClockIsVirtual() || MachineRealTimeAhead();
}

uint64_t ShowMillis() {
    return MachineShowMicros() / 1000;
}

// Where a transport key counts from: a seek not yet acted on, else the frame shown.
uint64_t SeekBase() {
    const int64_t pending = ShowControlPendingSeek();
    return pending >= 0 ? static_cast<uint64_t>(pending) : MachineShowMicros();
}

void SeekToChapter(int index) {
    const std::vector<ShowChapter>& chapters = MachineChapters();
    if (index >= 0 && static_cast<size_t>(index) < chapters.size()) {
        MachineSeek(chapters[static_cast<size_t>(index)].startMicros);
    }
}

void BeginReplay(void (*rewind)()) {
    TraceEvent("seek", {TraceInt("from", static_cast<int64_t>(ShowMillis())),
                        TraceInt("to", static_cast<int64_t>(ReplayTarget / 1000))});
    KeysAtSeek = KeyClockMicros();
    SteadyAtSeek = MachineSteadyClock::now();
    SoundKitHoldMusic(true);
    TimerHalt(true);
    ClockRestartVirtual();
    SoundKitRewindMusic();
    VideoCardRestoreScreen(StartScreen);
    rewind();
    Replaying.store(true);
    Replayed.store(true);
    TraceSetQuietHere(true);
    RangeRestartAt(ReplayTarget);
    if (MachineFrameAtMicros(ReplayTarget, MachineVirtualFps()) == 0) {
        TransportEndReplay();  // nothing to pass over: real time from the music's start
    }
}

}  // namespace

void MachineRunSeekable(void (*part)(), void (*rewind)()) {
    VideoCardSaveScreen(StartScreen);
    for (;;) {
        Seekable.store(true);
        try {
            part();
            Seekable.store(false);
            return;
        } catch (const TransportUnwind&) {
            BeginReplay(rewind);
        }
    }
}

uint64_t TransportOrigin() {
    if (Replayed.load()) {
        return 0;
    }
    const int64_t start = KeysMusicStartMicros();
    return start > 0 ? static_cast<uint64_t>(start) : 0;
}

void TransportReset() {
    Seekable.store(false);
    Replaying.store(false);
    Replayed.store(false);
    MachineSetPaused(false);
    ShowControlTakeSeek();
    TraceSetQuietHere(false);
}

bool TransportReplaying() {
    return Replaying.load();
}

void TransportEndReplay() {
    RangeEndPreroll();
    ClockGoReal();
    HeldAtTarget = MachinePaused();
    HeldMicros = ShowClockMicros();
    if (!HeldAtTarget) {
        TimerGoReal();
    }
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        MachineSteadyClock::now() - SteadyAtSeek);
    KeysGoOnFrom(KeysAtSeek + static_cast<uint64_t>(spent.count()));
    TraceSetQuietHere(false);
    Replaying.store(false);
    SoundKitHoldMusic(MachinePaused());
}

void TransportSeekIfAsked() {
    if (!Seekable.load() || MachineInHostCall() || MachineShowEnding() || !Live()) {
        return;
    }
    const int64_t target = ShowControlTakeSeek();
    if (target < 0) {
        return;
    }
    ReplayTarget = static_cast<uint64_t>(target);
    throw TransportUnwind{};
}

uint64_t TransportShownMicros() {
    return HeldAtTarget ? HeldMicros : ShowClockMicros();
}

void TransportHoldWhilePaused(HostPort* host) {
    const bool held = HeldAtTarget;
    HeldAtTarget = false;
    if (!MachinePaused() || MachineInHostCall() || MachineShowEnding() || !Live()) {
        if (held) {
            ClockResumeAt(HeldMicros);  // resumed before the frame was held: on from the target
            TimerGoReal();
        }
        return;
    }
    const uint64_t at = held ? HeldMicros : ShowClockMicros();
    TraceEvent("pause", {TraceInt("at", static_cast<int64_t>(ShowMillis()))});
    SoundKitHoldMusic(true);
    TimerHalt(false);
    while (MachinePaused() && !MachineShowEnding()) {
        if (Seekable.load() && ShowControlPendingSeek() >= 0) {
            break;  // acted on at the next yield, from the same moment
        }
        if (host) {
            MachineHandToHost(host);  // the same frame: the host waits a little and returns
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const uint64_t keys = KeyClockMicros();
    ClockResumeAt(at);
    KeysGoOnFrom(keys);
    TimerGoReal();
    SoundKitHoldMusic(MachinePaused());
    if (!MachinePaused()) {
        TraceEvent("resume", {TraceInt("at", static_cast<int64_t>(ShowMillis()))});
    }
}

bool TransportKey(uint8_t scanCode, bool extended, bool down) {
    enum Key { kNone, kSpace, kLeft, kRight, kPageUp, kPageDown, kHome };
    Key key = kNone;
    if (!extended) {
        key = scanCode == 0x39 ? kSpace : kNone;
    } else if (scanCode == 0x4B) {
        key = kLeft;
    } else if (scanCode == 0x4D) {
        key = kRight;
    } else if (scanCode == 0x49) {
        key = kPageUp;
    } else if (scanCode == 0x51) {
        key = kPageDown;
    } else if (scanCode == 0x47) {
        key = kHome;
    }
    if (key == kNone || !Live()) {
        return false;  // in a recording they are plain keys of the PC
    }
    if (!down) {
        return true;
    }
    const uint64_t base = SeekBase();
    switch (key) {
        case kSpace:
            MachineSetPaused(!MachinePaused());
            break;
        case kLeft:
            MachineSeek(base - std::min(base, kStepMicros));
            break;
        case kRight:
            MachineSeek(base + kStepMicros);
            break;
        case kPageUp:
            SeekToChapter(std::max(MachineChapterAt(base) - 1, 0));
            break;
        case kPageDown:
            SeekToChapter(MachineChapterAt(base) + 1);
            break;
        case kHome:
            MachineSeek(0);
            break;
        case kNone:
            break;
    }
    return true;
}
