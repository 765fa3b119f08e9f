/*
 * Ends the program on an unrecoverable error, drawing on a hook, a note and an undo table stored
 * beforehand in plain statics without a lock.
 */
#include "platform/fatal.h"

#include <utility>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/trace.h"

static FatalErrorHook FatalHook = nullptr;
static bool FatalEntered = false;
static const UndoStep* FatalUndoSteps = nullptr;
static size_t FatalUndoStepCount = 0;
static std::string FatalNote;

void SetFatalNote(std::string line) {
    FatalNote = std::move(line);
}

void SetFatalErrorHook(FatalErrorHook hook) {
    FatalHook = hook;
}

void SetFatalUndoSteps(const UndoStep* steps, size_t count) {
    // Only the pointer is kept, so the table and the flags it points to must outlive any later
    // FatalError.
    FatalUndoSteps = steps;
    FatalUndoStepCount = count;
}

void RunUndoSteps(const UndoStep* steps, size_t count, bool failuresAreFatal) {
    for (size_t i = 0; i < count; ++i) {
        const UndoStep& step = steps[i];
        if (!*step.standing) {
            continue;
        }
        *step.standing = false;
        if (!step.undo() && failuresAreFatal) {
            FatalError(step.failure);
        }
    }
}

void FatalError(const char* message) {
    if (FatalHook) {
        FatalHook(message);
    }
    // The hook has already been given the raw pointer, null included.
    if (message == nullptr) {
        message = "";
    }
    // An error met while undoing goes straight out: the undo is not started twice.
    if (!FatalEntered) {
        // Set before the steps run: a step that calls FatalError skips this block, prints its own
        // message and exits, so the outer message never appears.
        FatalEntered = true;
        TraceEvent("fatal", {TraceString("message", message)});
        RunUndoSteps(FatalUndoSteps, FatalUndoStepCount, false);
    }
    if (!FatalNote.empty()) {
        ConsoleWriteError(FatalNote.c_str());
        ConsoleWriteError("\n");
    }
    ConsoleWriteError("Druml Error : ");
    ConsoleWriteError(message);
    ConsoleWriteError("\n\n");
    ExitProgram(1);
}
