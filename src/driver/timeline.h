// The running order and its clock.
#pragma once
#include <atomic>
#include <cstdint>

// Advanced by the sound kit's timer (TickCallback) and by the keyboard handler (escape adds
// 2^24); read from memory at every test.
extern std::atomic<uint32_t> TickCounter;
extern uint32_t TicksPerSecond;

void RunShow(int argc, char** argv);
void WaitTicks(uint32_t ticks);
