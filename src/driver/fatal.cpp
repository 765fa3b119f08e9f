#include "driver/fatal.h"

#include "driver/driver.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/trace.h"

static FatalErrorHook FatalHook = nullptr;
static bool FatalEntered = false;

void SetFatalErrorHook(FatalErrorHook hook) {
    FatalHook = hook;
}

void FatalError(const char* message) {
    if (FatalHook) {
        FatalHook(message);
    }
    if (message == nullptr) {
        message = "";
    }
    // An error met while undoing goes straight out: the undo is not started twice.
    if (!FatalEntered) {
        FatalEntered = true;
        TraceEvent("fatal", {TraceString("message", message)});
        UndoSetUp();
    }
    ConsoleWriteError("Druml Error : ");
    ConsoleWriteError(message);
    ConsoleWriteError("\n\n");
    ExitProgram(1);
}
