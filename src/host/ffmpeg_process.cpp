#include "host/ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

std::string FfmpegFile(const std::string& path) {
    return "file:" + path;
}

namespace {

constexpr int kPipeBytes = 1 << 20;

bool MakePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // best effort: the default still works
    return true;
}

}  // namespace

bool SpawnFfmpeg(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                 int* input, int* input3, int* output) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int video[2] = {-1, -1};
    int audio[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((input && !MakePipe(video)) || (input3 && !MakePipe(audio)) || (output && !MakePipe(out))) {
        for (int fd : {video[0], video[1], audio[0], audio[1], out[0], out[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, video[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (input3) {
        posix_spawn_file_actions_adddup2(&actions, audio[0], 3);
    }
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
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
    // Ours is the read end of its output and the write ends of its inputs.
    if (out[1] >= 0) {
        close(out[1]);
    }
    if (rc != 0) {
        if (out[0] >= 0) {
            close(out[0]);
        }
        errno = rc;
        return false;
    }
    if (output) {
        *output = out[0];
    }
    if (input) {
        *input = video[1];
    }
    if (input3) {
        *input3 = audio[1];
    }
    return true;
}

bool WaitForFfmpeg(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
