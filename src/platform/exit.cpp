// The end of the process. The host is torn down on the thread that may do it (the one owning
// the window); any other caller hands the exit over and waits for the process to end.
#include "platform/exit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/console.h"
#include "platform/host_port.h"
#include "platform/machine_setup.h"

namespace {

[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

std::atomic<bool> Exiting{false};
std::atomic<bool> Failed{false};
std::atomic<void (*)()> QuitHandler{nullptr};
thread_local bool ExitingHere = false;

}  // namespace

void MarkOutputFailed() {
    Failed.store(true);
}

bool OutputFailed() {
    return Failed.load();
}

void ClearOutputFailed() {
    Failed.store(false);
}

void ExitProgram(int status) {
    if (ExitingHere) {
        // A teardown step failed into here again: leave without finishing it twice.
        if (status == 0 && Failed.load()) {
            status = 1;
        }
        ConsoleEndLine();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    if (HostPort* host = MachineHost(); host && host->HandOverExit(status)) {
        WaitForTheEnd();
    }
    if (Exiting.exchange(true)) {
        WaitForTheEnd();  // another thread is already ending the process
    }
    ExitingHere = true;
    // What the teardown says (a file that could not be finished, where a recording went) and
    // the shell's prompt come on lines of their own.
    ConsoleEndLine();
    MachineTeardown();
    if (status == 0 && Failed.load()) {
        status = 1;
    }
    std::fflush(nullptr);
    // Other threads (the demo, the kit's timer) may still run: skip static destructors.
    std::_Exit(status);
}

void SetQuitHandler(void (*handler)()) {
    QuitHandler.store(handler);
}

void QuitProgram() {
    // Taken once: the handler's own yields must not start it again.
    if (void (*handler)() = QuitHandler.exchange(nullptr)) {
        handler();
    }
    ExitProgram(0);
}
