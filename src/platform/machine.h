// The machine's clock and yield points. Real time: a steady clock, and the sound kit's timer
// runs its callbacks on its own thread at absolute deadlines. Virtual time (a capture): the
// clock moves only here, one video frame per yield, and the callbacks due run here.
#pragma once
#include <cstdint>

// A yield point: PresentFrame, each poll of a wait. In a window it hands the newest frame to
// the host (waiting for the host to take the previous one unless unpaced); in a capture it
// emits exactly one video frame and its slice of audio.
void MachineYield();
// Show-clock time since start-up.
uint64_t ShowClockMicros();
// True when the clock is virtual (a capture).
bool MachineClockIsVirtual();
