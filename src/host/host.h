// Plugging the simulated PC into the world: a window, a headless real-time clock or a capture.
#pragma once
#include <string>

#include "platform/machine_setup.h"

// Sets the clock, opens the trace, creates the host for config.mode and attaches it. False with
// a message when it cannot (no window can be opened, ffmpeg missing, PATH not writable).
bool HostStart(const MachineConfig& config, std::string& error);
// Runs the show, then ends the process with status 0. In a window the show runs on its own
// thread and this (the main) thread runs the window; otherwise it runs here.
[[noreturn]] void HostRunShow(void (*show)());
// Tears everything down without ending the process (tests).
void HostShutdown();

// Whether a window can be opened here (SDL's dummy and offscreen drivers do not count).
bool HostDisplayAvailable();
// Full path of an executable on PATH, empty when there is none.
std::string FindProgramOnPath(const char* name);
