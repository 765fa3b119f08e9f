// What the machine's files (clock, timer, audio, scripted keys, yield) share among themselves.
#pragma once
#include <chrono>
#include <cstdint>

class HostPort;

using MachineSteadyClock = std::chrono::steady_clock;

inline constexpr uint32_t kMachineSampleRate = 44100;
inline constexpr uint32_t kMachineDefaultFps = 70;

inline uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// Clock (machine_clock.cpp).
uint64_t ClockVirtualFrames();
// Moves the virtual clock one frame on; returns the new frame count.
uint64_t ClockAdvanceFrame();
// The steady-clock moment at which the show clock read 0.
MachineSteadyClock::time_point ClockRealEpoch();
// Ends a pre-roll: the real clock (or the host's) goes on from the virtual clock's time.
void ClockGoReal();
// Before a pre-roll switches to the virtual clock: the host's clock is taken up at its end.
void ClockKeepHostForPreroll();
// Real time (or the host's clock) going on from `micros` on the show clock: after a pause.
void ClockResumeAt(uint64_t micros);
// A replay from the music's start: the virtual clock at 0 (the real or host clock is taken up
// again by ClockGoReal at the replay's start), the scripted keys left where they are.
void ClockRestartVirtual();
// Real time read from the host (MachineUseHostClock): the timer runs at the yields.
bool ClockIsHostKept();

// Timer (machine_timer.cpp).
// The timer's callbacks that fell due by `frame` (virtual clock) or by `now` (a host's clock),
// run at a yield.
void TimerRunDueVirtualTicks(uint64_t frame, uint64_t now = 0);
// The virtual timer goes on in real time from the ticks it has run.
void TimerGoReal();
// Stops the timer's thread, keeping its callback and the ticks run (a pause; TimerGoReal goes
// on); `rewind` also starts it again from tick 0 at show-clock 0 (a replay from the music's
// start).
void TimerHalt(bool rewind);
uint32_t TimerRate();

// Audio (machine_audio.cpp). This frame's slice of the mix; only `keep` sends it anywhere.
void AudioEmitVirtual(uint64_t frame, HostPort* host, bool keep);
// A sink opened during a pre-roll starts its real-time work (device, WAV thread).
void AudioGoReal();

// Scripted keys (machine_keys.cpp).
void KeysNoteMusicStart();
void KeysDeliverDue(uint64_t nowMicros);
void KeysRewind();  // a new clock: the music has not started, no key was delivered
// The clock scripted keys and typematic repeats run on: the show clock, shifted by pauses and
// seeks so that it goes on in real time; and making it go on from `keyMicros` now.
uint64_t KeyClockMicros();
void KeysGoOnFrom(uint64_t keyMicros);

// The range (machine.cpp): a replay's pre-roll up to `startMicros`, handed over to real time
// there; and whether the show is on its way out.
void RangeRestartAt(uint64_t startMicros);
void RangeEndPreroll();
bool MachineShowEnding();

// Transport (machine_transport.cpp). A transport key (Space, arrows, Page Up/Down, Home) in a
// real-time show: acted on, and true (it goes no further).
bool TransportKey(uint8_t scanCode, bool extended, bool down);
// At a real-time yield, before the frame is handed over: a seek asked for unwinds the demo's
// running order to replay it (does not return then).
void TransportSeekIfAsked();
// After the frame is handed over: holds the show here while it is paused.
void TransportHoldWhilePaused(HostPort* host);
// The show-clock moment of the frame a real-time yield hands over: a replay that ended paused
// holds at its target.
uint64_t TransportShownMicros();
// The show-clock moment of the music's start on the timeline now shown (the clock of --start
// has it at 0); a replay starts the show clock at the music's start.
uint64_t TransportOrigin();
// The seek asked for (show micros on the clock of --start) or -1; taking it clears it.
int64_t ShowControlPendingSeek();
int64_t ShowControlTakeSeek();
// Keys (machine_keys.cpp): the key clock's moment of the music's start, -1 before.
int64_t KeysMusicStartMicros();
// Whether the demo thread is inside a call to the host (a yield's own work, such as the quit
// path that runs the show's end from a yield).
bool MachineInHostCall();
// The frame the card shows now, handed to the host (a yield's own call).
void MachineHandToHost(HostPort* host);
// At the yield that ends a replay's pre-roll, instead of the first start's hand-over.
bool TransportReplaying();
// A new show: not paused, no seek asked for, nothing replayed.
void TransportReset();
void TransportEndReplay();
