// The end of the process: tears the host down (window closed, audio stopped, capture
// finished) and exits with the status.
#pragma once

[[noreturn]] void ExitProgram(int status);

// An output file (a recording, a sound file, the trace) could not be finished; the message is
// already on standard error. An exit that would have been status 0 becomes status 1.
void MarkOutputFailed();
bool OutputFailed();
void ClearOutputFailed();
