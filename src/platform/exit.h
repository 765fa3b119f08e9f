// The end of the process: tears the host down (window closed, audio stopped, capture
// finished) and exits with the status.
#pragma once

[[noreturn]] void ExitProgram(int status);

// A request from outside the program to end it (its window closed): the program's own normal
// end runs (the handler it set, such as its shutdown), then the process ends with status 0.
// Without a handler it is ExitProgram(0). Called on the program's thread, at a yield.
void SetQuitHandler(void (*handler)());
[[noreturn]] void QuitProgram();

// An output file (a recording, a sound file, the trace) could not be finished; the message is
// already on standard error. An exit that would have been status 0 becomes status 1.
void MarkOutputFailed();
bool OutputFailed();
void ClearOutputFailed();
