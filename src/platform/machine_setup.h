// How the machine is wired up before the show starts: the clock (real or virtual), the
// scripted keys and the host it is plugged into. Used by the program's start-up and by host/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class HostPort;

enum class MachineMode { kWindow, kFullscreen, kHeadless, kRecord };

// A key event from --key: `micros` after the music starts, on the show clock.
struct ScriptedKey {
    uint64_t micros;
    uint8_t scanCode;  // set-1 make code
    bool extended;
    bool down;
};

struct MachineConfig {
    MachineMode mode = MachineMode::kWindow;
    uint32_t scale =
        0;  // window size as a multiple of 320 x 240; 0 = the largest that fits, up to 3
    std::string recordPath;
    uint32_t fps = 70;  // capture frame rate
    bool unpaced = false;
    std::vector<ScriptedKey> keys;
    std::string traceFile;
    // The range shown: from startMicros (the part before runs on the virtual clock, unseen and
    // unheard) to endMicros (0: the end of the show), show-clock times since start-up.
    uint64_t startMicros = 0;
    uint64_t endMicros = 0;
    // How long the whole show is, when known (a recording's progress); 0: unknown.
    uint64_t showMicros = 0;
};

// The clock. Virtual: the show clock moves 1/fps at each yield and starts again from 0 (also the
// state of a fresh process). Real: a steady clock from now. Set before any timer is started.
void MachineUseVirtualClock(uint32_t fps);
void MachineUseRealClock();
// Real time kept by the host (a browser's audio clock, which only the host can read): the show
// clock is what `micros` says, and the timer's callbacks run at the yields once due instead of
// on a thread of their own (there may be no threads).
void MachineUseHostClock(uint64_t (*micros)());
uint32_t MachineVirtualFps();
// Video frames the virtual clock has advanced since it was set.
uint64_t MachineFrameCount();
// The first frame at `fps` that starts at or after `micros` on the show clock.
uint64_t MachineFrameAtMicros(uint64_t micros, uint32_t fps);

// The range of the show that is shown and heard, set after the clock (and after its fps). On
// the virtual clock, frames before the start are run (timer, keys, audio mixed) but neither
// emitted nor heard; in real time the show first runs on the virtual clock up to the start and
// goes on in real time from there. At the end (0: none) the show ends on the demo thread as a
// quit request ends it (QuitProgram: the show's own shutdown, then status 0).
void MachineSetRange(uint64_t startMicros, uint64_t endMicros);
// True during a pre-roll that hands over to the real clock at the start.
bool MachineRealTimeAhead();

void MachineSetScriptedKeys(const std::vector<ScriptedKey>& keys);

// Plugs the machine into a host (nullptr: nothing attached; frames and audio go nowhere).
void MachineAttachHost(HostPort* host);
HostPort* MachineHost();

// Everything down in order: timer stopped, audio closed, host shut down, trace closed. Safe to
// call more than once; the machine is then detached and virtual again.
void MachineTeardown();

// What tells the machine (and the trace) that the music has started: timer ticks since the
// module started playing, -1 before. The sound kit by default; tests may stand in for it.
void MachineSetMusicClock(int64_t (*ticksSincePlay)());
int64_t MachineTicksSincePlay();
