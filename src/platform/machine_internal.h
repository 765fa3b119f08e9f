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
// Real time read from the host (MachineUseHostClock): the timer runs at the yields.
bool ClockIsHostKept();

// Timer (machine_timer.cpp).
// The timer's callbacks that fell due by `frame` (virtual clock) or by `now` (a host's clock),
// run at a yield.
void TimerRunDueVirtualTicks(uint64_t frame, uint64_t now = 0);
// The virtual timer goes on in real time from the ticks it has run.
void TimerGoReal();
uint32_t TimerRate();

// Audio (machine_audio.cpp). This frame's slice of the mix; only `keep` sends it anywhere.
void AudioEmitVirtual(uint64_t frame, HostPort* host, bool keep);
// A sink opened during a pre-roll starts its real-time work (device, WAV thread).
void AudioGoReal();

// Scripted keys (machine_keys.cpp).
void KeysNoteMusicStart();
void KeysDeliverDue(uint64_t nowMicros);
void KeysRewind();  // a new clock: the music has not started, no key was delivered
