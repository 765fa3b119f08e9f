// Ctrl+C, SIGTERM, SIGHUP and SIGQUIT. The first ends the run at the next yield (files
// finished, status 128 + the signal); one arriving while the files are being finished (or a
// second one) ends the process at once, after killing the encoder and removing every
// temporary file that was registered here.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

void InstallInterruptHandler();
// At a yield: an interrupt ends the run here, through ExitProgram.
void ExitIfInterrupted();
// The signal that interrupted the run, 0 when none.
int InterruptSignal();

// From here on an interrupt ends the process at once (set while files are finished).
void InterruptEndsAtOnce(bool atOnce);

// Fixed temporary files (at most a few, set before the show): removed by an interrupt that
// ends at once. Forgotten once they are gone or kept on purpose.
void InterruptAddTemporary(const std::string& path);
void InterruptForgetTemporaries();
// The frame being written beside its final name: `prefix` + NNNNNN + ".png.part".
void InterruptSetFramePrefix(const std::string& prefix);
void InterruptSetFrameInProgress(int64_t index);  // -1: none
// A child process killed by an interrupt that ends at once (0: none).
void InterruptSetChild(pid_t pid);
