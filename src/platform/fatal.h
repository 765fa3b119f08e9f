// The one way out for an unrecoverable error, and the undo steps it shares with the normal end.
#pragma once
#include <cstddef>
#include <string>

// Undoes the registered steps, prints "Druml Error : " + message + "\n\n" on standard error
// and exits with status 1.
[[noreturn]] void FatalError(const char* message);

// A line saying what the show's own message leaves out (why a device failed, what to try), for
// a fatal error that may follow: printed on standard error just before that message, after the
// screen was given back, since giving back text mode clears a terminal. Empty: no line.
void SetFatalNote(std::string line);

// Fuzzers and in-process tests may take a fatal error over: a hook that is set gets the message
// first and is expected to leave by throwing; if it returns, the normal exit follows.
using FatalErrorHook = void (*)(const char* message);
void SetFatalErrorHook(FatalErrorHook hook);

// One thing set-up brought up, and how to take it back down.
struct UndoStep {
    bool* standing;       // set by whoever brought it up; the step runs only while it is true
    bool (*undo)();       // false when the undo failed
    const char* failure;  // the fatal message of a failed undo at a normal end
};

// Undoes, in the order of the table, every step that is standing. A step's flag is cleared
// before it runs, so a step that fails into FatalError is not run again by the fatal exit. A
// failed step ends the program with its message when failuresAreFatal, else is passed over.
void RunUndoSteps(const UndoStep* steps, size_t count, bool failuresAreFatal);

// The table FatalError walks (failures passed over); none until set-up registers one.
void SetFatalUndoSteps(const UndoStep* steps, size_t count);
