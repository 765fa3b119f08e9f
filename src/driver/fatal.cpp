#include "driver/fatal.h"

#include "platform/console.h"
#include "platform/exit.h"

static FatalErrorHook FatalHook = nullptr;

void SetFatalErrorHook(FatalErrorHook hook) { FatalHook = hook; }

void FatalError(const char* message) {
    if (FatalHook) {
        FatalHook(message);
    }
    ConsoleWriteError("Druml Error : ");
    ConsoleWriteError(message);
    ConsoleWriteError("\n\n");
    ExitProgram(1);
}
