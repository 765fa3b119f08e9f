// Ctrl+C, SIGTERM, SIGHUP and SIGQUIT. The first ends the run at the next yield (files
// finished, status 128 + the signal); one arriving while the files are being finished only
// says so, since finishing a video is what keeps it. A second one ends the process at once,
// after killing the encoder and removing the frame being written beside its name; a video's
// unfinished file is kept and named.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

void InstallInterruptHandler();
// At a yield: an interrupt ends the run here, through ExitProgram.
void ExitIfInterrupted();
// The signal that interrupted the run, 0 when none.
int InterruptSignal();

// Set while files are finished: a first interrupt then says that a second stops at once.
void InterruptEndsAtOnce(bool atOnce);

// The file a video is written to before it gets its name (set before the show): an interrupt
// that ends at once keeps it and says where it is, and whether it is complete (`complete`:
// the encoder finished it, only the rename is left). Forgotten once renamed or reported.
void InterruptSetUnfinished(const std::string& path);
void InterruptUnfinishedIsComplete();
void InterruptForgetTemporaries();
// The frame being written beside its final name: `prefix` + NNNNNN + ".png.part".
void InterruptSetFramePrefix(const std::string& prefix);
void InterruptSetFrameInProgress(int64_t index);  // -1: none
// A child process killed by an interrupt that ends at once (0: none).
void InterruptSetChild(pid_t pid);
