// Choosing and attaching the host for the program's mode.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/capture_rate.h"
#include "host/host.h"
#include "host/hosts.h"
#include "host/interrupt.h"
#include "host/sdl_video.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/trace.h"

namespace {

// A plain pointer: exit() from inside a library (Xlib when the display goes) must not run the
// window's destructor against a dead display.
HostPort* OwnedHost = nullptr;
// Set together with OwnedHost; HostRunShow uses it to choose between the window loop and a plain
// call.
bool OwnedHostIsWindow = false;

}  // namespace

bool HostStart(const MachineConfig& config, std::string& error) {
    HostShutdown();
    ClearOutputFailed();
    // Interrupts are ours in every mode (SDL would turn them into a quit with status 0).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Everything is checked before any file is made: a recording refused leaves no trace file.
    const std::string traceError = "cannot write the trace file " + config.traceFile + ": ";
    if (!config.traceFile.empty() && !HostOutputFileUsable(config.traceFile)) {
        error = traceError + std::strerror(errno);
        return false;
    }
    MachineSetScriptedKeys(config.keys);
    HostPort* host = nullptr;
    switch (config.mode) {
        case MachineMode::kRecord:
            // The show's own rate whatever the recording's: the recording picks its frames.
            MachineUseVirtualClock(kShowFps);
            OwnedHost = CreateCaptureHost(config, error).release();
            host = OwnedHost;
            break;
        case MachineMode::kHeadless:
            MachineUseRealClock();
            OwnedHost = CreateHeadlessHost(config).release();
            host = OwnedHost;
            break;
        case MachineMode::kWindow:
        case MachineMode::kFullscreen:
            MachineUseRealClock();
            OwnedHost = CreateWindowHost(config, error).release();
            OwnedHostIsWindow = true;
            host = OwnedHost;
            break;
    }
    // The trace only fails here when its directory changed since the check above.
    if (host && !config.traceFile.empty() && !TraceOpen(config.traceFile.c_str())) {
        error = traceError + std::strerror(errno);
        delete OwnedHost;
        OwnedHost = host = nullptr;
    }
    if (!host) {
        OwnedHostIsWindow = false;
        MachineUseVirtualClock(70);
        return false;
    }
    InstallInterruptHandler();
    MachineAttachHost(host);
    if (config.mode != MachineMode::kRecord) {
        MachineUseVirtualClock(kShowFps);  // the pace of a pre-roll before the start
        MachineUseRealClock();
        MachineSetRange(config.startMicros, config.endMicros);
    } else {
        // The show frames that hold the recording's frames and their sound.
        const CaptureRange range =
            CaptureRangeOf(config.startMicros, config.endMicros,
                           config.fps == 0 ? kShowFps : config.fps, MachineSampleRate());
        MachineSetRange(ShowFrameMicros(range.showFirst),
                        range.showEnd > 0 ? ShowFrameMicros(range.showEnd) : 0);
    }
    return true;
}

void HostRunShow(void (*show)()) {
    // The window loop is entered only while the window host is still the attached one; otherwise
    // the show runs on this thread. RunWindow does not return, so the lines below are the path for
    // the other modes.
    if (OwnedHostIsWindow && OwnedHost && MachineHost() == OwnedHost) {
        RunWindow(OwnedHost, show);
    }
    show();
    ExitProgram(0);
}

void HostShutdown() {
    // Teardown runs while the host still exists; deleting it first would leave the machine with a
    // dangling pointer. Deleting null does nothing, so this may be called repeatedly or before any
    // start.
    MachineTeardown();
    delete OwnedHost;
    OwnedHost = nullptr;
    OwnedHostIsWindow = false;
}

bool HostDisplayAvailable() {
    if (!SdlVideoStart()) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool real = driver && std::strcmp(driver, "dummy") != 0 &&
                      std::strcmp(driver, "offscreen") != 0 && SDL_GetNumVideoDisplays() > 0;
    // A display that is there stays started for the window: started again at once, a slow
    // one is not found the second time.
    if (!real) {
        SdlVideoStop();
    }
    return real;
}

bool HostOutputFileUsable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return access(path.c_str(), W_OK) == 0;
    }
    if (errno != ENOENT) {
        return false;
    }
    const std::string parent = std::filesystem::path(path).parent_path().string();
    const std::string directory = parent.empty() ? "." : parent;
    if (stat(directory.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

std::string FindProgramOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) {
        return {};
    }
    std::string dirs = path;
    size_t start = 0;
    // `<=` lets a trailing empty entry count: for "/bin:" the second pass has start = 5 = size and
    // tries "./name". The next start is 6, which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        // An empty entry means the current directory.
        const std::string candidate =
            (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
        struct stat info;
        // Directories usually carry execute permission too, hence the test for a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}
