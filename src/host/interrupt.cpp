/*
 * Turns the first of four signals into a flag that ExitIfInterrupted polls, and a second one into
 * an immediate exit from inside the handler. The setters leave what that exit needs (a child's
 * pid, the unfinished file's path, a frame's prefix and index) in static buffers and lock-free
 * atomics, since a handler may neither allocate nor lock. Each path buffer has a flag that is
 * cleared before the buffer is rewritten and set afterwards, so the handler reads a path only once
 * it is whole.
 */
#include "host/interrupt.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/exit.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr char kFinishing[] =
    "\ndruml: finishing the recording; interrupt again to stop at once (it stays unfinished)\n";

volatile sig_atomic_t Signal = 0;
std::atomic<bool> AtOnce{false};

// Written before the show (or with it marked unused), read by the handler.
char Unfinished[PATH_MAX];
std::atomic<bool> UnfinishedSet{false};
std::atomic<bool> UnfinishedComplete{false};
char FramePrefix[PATH_MAX];
std::atomic<bool> FramePrefixSet{false};
std::atomic<int64_t> FrameInProgress{-1};
std::atomic<pid_t> Child{0};

// A handler that met a lock held by the very code it interrupted would wait for ever, so these
// atomics must need none.
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

// Only async-signal-safe calls from here on.
void RemoveFrameInProgress() {
    const int64_t index = FrameInProgress.load();
    if (index < 0 || !FramePrefixSet.load()) {
        return;
    }
    // The largest index has 19 digits; with the 9 characters of the suffix and the terminator that
    // is 29, within the 32 spare bytes.
    char name[PATH_MAX + 32];
    size_t n = 0;
    for (; FramePrefix[n] && n < PATH_MAX; ++n) {
        name[n] = FramePrefix[n];
    }
    char digits[24];
    int count = 0;
    uint64_t v = static_cast<uint64_t>(index);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    // The digits were stored last first, so they are copied backwards after the padding: 42 gives
    // 0000 then 42, and an index of seven digits gets no padding.
    for (int pad = count; pad < 6; ++pad) {
        name[n++] = '0';
    }
    while (count > 0) {
        name[n++] = digits[--count];
    }
    for (const char* s = ".png.part"; *s; ++s) {
        name[n++] = *s;
    }
    name[n] = '\0';
    unlink(name);
}

void Say(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    // write() may take only part of the text, so the rest is offered again until it is gone or a
    // call fails.
    while (n > 0) {
        const ssize_t written = write(STDERR_FILENO, text, n);
        if (written <= 0) {
            return;
        }
        text += written;
        n -= static_cast<size_t>(written);
    }
}

// "kept in PATH (complete ...)" or "(incomplete ...)"; an empty file is nothing to keep.
void KeepUnfinished() {
    if (!UnfinishedSet.load()) {
        return;
    }
    struct stat info;
    if (stat(Unfinished, &info) == 0 && info.st_size == 0) {
        unlink(Unfinished);
        return;
    }
    Say("\ndruml: stopped at once; the recording is kept in ");
    Say(Unfinished);
    Say(UnfinishedComplete.load()
            ? " (complete: the encoder had finished it; only its name is left to give)\n"
            : " (incomplete: the encoder was stopped before it finished, so players may not "
              "read it)\n");
}

// SIGINT followed by SIGTERM ends with status 143 (128 + 15), the second signal's number. _exit
// skips exit handlers and destructors, which could touch state the signal caught half changed.
void OnSignal(int signal) {
    if (Signal == 0) {
        Signal = signal;
        if (AtOnce.load()) {
            Say(kFinishing);
        }
        return;
    }
    if (const pid_t child = Child.load(); child > 0) {
        kill(child, SIGKILL);
    }
    KeepUnfinished();
    RemoveFrameInProgress();
    _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        // With all four blocked while the handler runs, another of them cannot cut into it on the
        // same thread.
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void ExitIfInterrupted() {
    if (Signal != 0) {
        ExitProgram(128 + Signal);
    }
}

int InterruptSignal() {
    return Signal;
}

void InterruptEndsAtOnce(bool atOnce) {
    AtOnce.store(atOnce);
}

void InterruptSetUnfinished(const std::string& path) {
    UnfinishedSet.store(false);
    UnfinishedComplete.store(false);
    // A path too long for the buffer leaves the flag clear, so a second signal then reports no
    // file.
    if (path.size() < PATH_MAX) {
        std::memcpy(Unfinished, path.c_str(), path.size() + 1);
        UnfinishedSet.store(true);
    }
}

void InterruptUnfinishedIsComplete() {
    UnfinishedComplete.store(true);
}

void InterruptForgetTemporaries() {
    UnfinishedSet.store(false);
    UnfinishedComplete.store(false);
    FramePrefixSet.store(false);
    FrameInProgress.store(-1);
    Child.store(0);
}

void InterruptSetFramePrefix(const std::string& prefix) {
    FramePrefixSet.store(false);
    if (prefix.size() + 1 < PATH_MAX - 32) {
        std::memcpy(FramePrefix, prefix.c_str(), prefix.size() + 1);
        FramePrefixSet.store(true);
    }
}

void InterruptSetFrameInProgress(int64_t index) {
    FrameInProgress.store(index);
}

void InterruptSetChild(pid_t pid) {
    Child.store(pid);
}
