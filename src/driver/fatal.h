// The one way out for an unrecoverable error: undo what was set up, print
// "Druml Error : " + message + "\n\n" on standard error, exit with status 1.
#pragma once

[[noreturn]] void FatalError(const char* message);
