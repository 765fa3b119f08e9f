/*
 * Starts ffmpeg on pipes, gauges its progress through /proc, gathers its error output and reaps
 * it. SpawnFfmpeg hands back the pid and our end of each pipe asked for; the one for standard
 * error can feed an FfmpegMessages, whose thread drains it. The pid stays ffmpeg's until
 * WaitForFfmpeg reaps it, so FfmpegActivity and WaitUntilFfmpegExits belong before that call.
 */
#include "host/ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

std::string FfmpegFile(const std::string& path) {
    return "file:" + path;
}

namespace {

constexpr int kPipeBytes = 1 << 20;

bool MakePipe(int fds[2]) {
    // Close-on-exec keeps our ends out of the child: an ffmpeg holding the write end of its own
    // input would never see that input end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // best effort: the default still works
    return true;
}

}  // namespace

bool SpawnFfmpeg(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                 int* input, int* input3, int* output, int* errors) {
    std::vector<char*> argv;
    // The pointers borrow from program and args, which outlive the spawn; the casts only satisfy
    // its signature.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int video[2] = {-1, -1};
    int audio[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // The chain stops at the first failure, and pipes not made stay at -1, so the cleanup closes
    // just what was opened.
    if ((input && !MakePipe(video)) || (input3 && !MakePipe(audio)) || (output && !MakePipe(out)) ||
        (errors && pipe2(err, O_CLOEXEC) != 0)) {
        for (int fd : {video[0], video[1], audio[0], audio[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        // The copy dup2 makes in the child does not carry close-on-exec, so it survives into
        // ffmpeg.
        posix_spawn_file_actions_adddup2(&actions, video[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (input3) {
        posix_spawn_file_actions_adddup2(&actions, audio[0], 3);
    }
    if (errors) {
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attributes, 0);
    // No PATH search here: a name without a slash is looked up in the current directory. The error
    // comes back as the result, hence the errno set below.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int* fds : {video, audio}) {
        if (fds[0] >= 0) {
            close(fds[0]);
        }
        if (rc != 0 && fds[1] >= 0) {
            close(fds[1]);
        }
    }
    // Ours are the read ends of its outputs and the write ends of its inputs.
    for (int* fds : {out, err}) {
        // A write end left open here would keep reads of ffmpeg's output from ever reaching end of
        // file.
        if (fds[1] >= 0) {
            close(fds[1]);
        }
        if (rc != 0 && fds[0] >= 0) {
            close(fds[0]);
        }
    }
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (output) {
        *output = out[0];
    }
    if (errors) {
        *errors = err[0];
    }
    if (input) {
        *input = video[1];
    }
    if (input3) {
        *input3 = audio[1];
    }
    return true;
}

void WaitUntilFfmpegExits(pid_t pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

bool WaitForFfmpeg(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // An ffmpeg killed by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds clock ticks to bytes, so only a change between two readings means anything: 30 and 10 ticks
// with 5000 bytes read and 2000 written give 7040. A part that cannot be read adds nothing.
uint64_t FfmpegActivity(pid_t pid) {
    char path[64];
    char text[1024];
    auto slurp = [&](const char* name) {
        std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) {
            return false;
        }
        const size_t n = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[n] = '\0';
        return true;
    };
    uint64_t activity = 0;
    // After the name in parentheses (which may hold anything): the state, fields 4 to 13,
    // then the user and system time.
    const char* p = slurp("stat") ? std::strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (p != nullptr && std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                                    &user, &system) == 2) {
        activity += user + system;
    }
    // Bytes read and written: a video being rewritten on a slow disk works without using
    // much of the processor.
    if (slurp("io")) {
        unsigned long long read = 0, written = 0;
        if (std::sscanf(text, "rchar: %llu wchar: %llu", &read, &written) == 2) {
            activity += read + written;
        }
    }
    return activity;
}

// The thread starts here and uses the other members at once; thread_ is declared last so that they
// are all constructed before it.
FfmpegMessages::FfmpegMessages(int fd) : fd_(fd), thread_(&FfmpegMessages::Main, this) {}

FfmpegMessages::~FfmpegMessages() {
    Join();
}

bool FfmpegMessages::Any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return any_;
}

// The last finished line that was not empty, or the unfinished one when there is none yet.
std::string FfmpegMessages::Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_.empty() ? line_ : last_;
}

void FfmpegMessages::Join() {
    // The descriptor is closed only after the thread has stopped reading it, and a second call,
    // such as the destructor's, does nothing.
    if (thread_.joinable()) {
        thread_.join();
        close(fd_);
    }
}

void FfmpegMessages::Main() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t done = 0; done < n;) {
            // Passed on before the lock is taken, so a slow terminal does not hold up Any or Last.
            // If this fails, the text is still recorded below.
            const ssize_t w = write(STDERR_FILENO, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                break;
            }
            done += w;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        any_ = true;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!line_.empty()) {
                    last_ = line_;
                }
                // line_ outlives each read, so a line split between two reads is joined; past 400
                // bytes the rest is dropped up to its newline.
                line_.clear();
            } else if (line_.size() < 400) {
                line_ += buffer[i];
            }
        }
    }
}
