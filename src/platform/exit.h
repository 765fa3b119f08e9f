// The end of the process: tears the host down (window closed, audio stopped, capture
// finished) and exits with the status.
#pragma once

[[noreturn]] void ExitProgram(int status);
