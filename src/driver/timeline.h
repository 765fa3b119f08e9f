// The running order and its clock.
#pragma once
#include <atomic>
#include <cstdint>

#include "driver/running_order.h"

// Advanced by the sound kit's timer (TickCallback) and by the keyboard handler (escape adds
// 2^24); read from memory at every test.
extern std::atomic<uint32_t> TickCounter;
extern uint32_t TicksPerSecond;

void RunShow(int argc, char** argv);
// How long RunShow's running order lasts on the show clock (its pictures' and scenes' seconds;
// loading takes no show-clock time on the virtual clock).
inline constexpr uint32_t kShowLengthSeconds = RunningOrderSeconds();
void WaitTicks(uint32_t ticks);
