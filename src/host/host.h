// Plugging the simulated PC into the world: a window, a headless real-time clock or a capture.
#pragma once
#include <string>

#include "platform/machine_setup.h"

// Sets the clock, creates the host for config.mode, opens the trace and attaches the host. False
// with a message when it cannot (no window can be opened, ffmpeg missing, PATH not writable),
// before any file is made.
bool HostStart(const MachineConfig& config, std::string& error);
// Runs the show, then ends the process with status 0. In a window the show runs on its own
// thread and this (the main) thread runs the window; otherwise it runs here.
[[noreturn]] void HostRunShow(void (*show)());
// Tears everything down without ending the process (tests).
void HostShutdown();

// Whether a window can be opened here (SDL's dummy and offscreen drivers do not count).
bool HostDisplayAvailable();
// Whether a file named on the command line can be written: a file there that may be written,
// or a new name in a directory that exists and may be written into. Creates nothing; false
// with errno set.
bool HostOutputFileUsable(const std::string& path);
// Full path of an executable on PATH, empty when there is none.
std::string FindProgramOnPath(const char* name);
