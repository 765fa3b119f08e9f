// The one way out for an unrecoverable error: undo what was set up, print
// "Druml Error : " + message + "\n\n" on standard error, exit with status 1.
#pragma once

[[noreturn]] void FatalError(const char* message);

// Fuzzers and in-process tests may take a fatal error over: a hook that is set gets the message
// first and is expected to leave by throwing; if it returns, the normal exit follows.
using FatalErrorHook = void (*)(const char* message);
void SetFatalErrorHook(FatalErrorHook hook);
