// A capture on the virtual clock: every yield is one frame of the recording and its slice of
// the soundtrack. PATH ending .mp4 / .mkv is encoded by the ffmpeg program (video piped in as it
// comes, the soundtrack muxed in at the end); any other PATH is a directory of 000000.png, ...
// and audio.wav. The same show gives the same bytes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/hosts.h"
#include "host/png_file.h"
#include "platform/ascii_case.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/machine_wav.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kFfmpeg[] = "ffmpeg";
constexpr char kAudioFile[] = "audio.wav";

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n &&
           SameIgnoringCase(std::string_view(text).substr(text.size() - n), suffix);
}

// NNNNNN.png: six digits or more, as the frames are named.
bool IsFrameName(const std::string& name) {
    const size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
    if (digits < 6 || name.compare(digits, 4, ".png") != 0) {
        return false;
    }
    return name.find_first_not_of("0123456789") == digits;
}

// A path as ffmpeg must take it: always a file, even when it starts with '-' or looks like one
// of ffmpeg's protocols ("pipe:", "http:", ...).
std::string AsFile(const std::string& path) {
    return "file:" + path;
}

// Runs ffmpeg with `args`; with `input` set, a pipe to its standard input is returned there.
bool SpawnFfmpeg(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                 int* input) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (input && pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A group of its own: Ctrl+C at the terminal is ours to handle (finish the recording), and
    // must not kill the encoder under us.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The path goes in as one argument, never through a shell.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (input) {
        close(pipeFds[0]);
        if (rc != 0) {
            close(pipeFds[1]);
            return false;
        }
        *input = pipeFds[1];
    }
    return rc == 0;
}

bool WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void CaptureFailed(const std::string& what) {
    std::fprintf(stderr, "druml: recording stopped: %s\n", what.c_str());
    ExitProgram(1);
}

class CaptureHostImpl final : public HostPort {
  public:
    bool Open(const std::string& path, uint32_t fps, std::string& error) {
        path_ = path;
        fps_ = fps;
        const bool mp4 = EndsWithNoCase(path, ".mp4");
        encoded_ = mp4 || EndsWithNoCase(path, ".mkv");
        if (encoded_) {
            return OpenEncoded(mp4, error);
        }
        return OpenDirectory(error);
    }

    void OnYield(const VideoCardView& view) override {
        ExitIfInterrupted();
        frame_.CopyFrom(view);
        if (encoded_) {
            HostFrameToRgb(frame_, rgb_);
            const uint8_t* p = rgb_.data();
            size_t left = rgb_.size();
            while (left > 0) {
                const ssize_t n = write(videoPipe_, p, left);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    CaptureFailed("the ffmpeg program stopped taking frames");
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "%06llu.png",
                          static_cast<unsigned long long>(frames_));
            const std::string file = (fs::path(path_) / name).string();
            if (!WriteIndexedPng(file, HostFrame::kWidth, HostFrame::kHeight, HostFrame::kWidth,
                                 frame_.pixels.data(), frame_.dac)) {
                CaptureFailed("cannot write " + file);
            }
        }
        ++frames_;
    }

    void OnAudio(const int16_t* stereo, size_t frames) override { wav_.Write(stereo, frames); }
    bool AudioDeviceAvailable() override { return true; }

    void Shutdown() override {
        if (done_) {
            return;
        }
        done_ = true;
        if (!wav_.Close()) {
            std::fprintf(stderr, "druml: cannot write the soundtrack %s\n", wavPath_.c_str());
        }
        if (encoded_) {
            FinishEncoded();
        }
    }

  private:
    bool OpenDirectory(std::string& error) {
        std::error_code ec;
        fs::create_directories(path_, ec);
        if (!fs::is_directory(path_, ec)) {
            error = "cannot record into " + path_ + ": not a directory that can be made";
            return false;
        }
        // Frames of an earlier, longer recording would look like part of this one.
        for (const fs::directory_entry& entry : fs::directory_iterator(path_, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(ec) && IsFrameName(name)) {
                fs::remove(entry.path(), ec);
            }
        }
        wavPath_ = (fs::path(path_) / kAudioFile).string();
        if (!wav_.Open(wavPath_, MachineSampleRate(), 2)) {
            error = "cannot write " + wavPath_;
            return false;
        }
        return true;
    }

    bool OpenEncoded(bool mp4, std::string& error) {
        ffmpeg_ = FindProgramOnPath(kFfmpeg);
        if (ffmpeg_.empty()) {
            error = "cannot record " + path_ +
                    ": the ffmpeg program is not on PATH (record to a directory instead)";
            return false;
        }
        mp4_ = mp4;
        videoPath_ = path_ + ".video.mkv";
        wavPath_ = path_ + ".audio.wav";
        if (!wav_.Open(wavPath_, MachineSampleRate(), 2)) {
            error = "cannot write " + wavPath_;
            return false;
        }
        // A reader gone early must become a write error, not a signal that ends us.
        signal(SIGPIPE, SIG_IGN);
        // Each pixel becomes 2 x 2 so that 4:2:0 chroma keeps every pixel's colour; the
        // sample aspect makes players show the 320 x 200 screen at 4:3.
        // clang-format off
        const std::vector<std::string> args = {
            "-hide_banner", "-loglevel", "error",
            "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
            "-framerate", std::to_string(fps_), "-i", "pipe:0",
            "-vf", "scale=640:400:flags=neighbor,setsar=5/6",
            "-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p",
            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1",
            "-f", "matroska", "-y", AsFile(videoPath_)};
        // clang-format on
        if (!SpawnFfmpeg(ffmpeg_, args, encoder_, &videoPipe_)) {
            error = "cannot start " + ffmpeg_;
            wav_.Close();
            fs::remove(wavPath_);
            return false;
        }
        return true;
    }

    void FinishEncoded() {
        close(videoPipe_);
        videoPipe_ = -1;
        const bool videoOk = WaitFor(encoder_);
        std::error_code ec;
        if (videoOk && frames_ > 0) {
            // Written beside the target and renamed: a failed mux leaves no half file.
            const std::string part = path_ + ".part";
            // clang-format off
            std::vector<std::string> args = {
                "-hide_banner", "-loglevel", "error",
                "-i", AsFile(videoPath_), "-i", AsFile(wavPath_),
                "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
            if (mp4_) {
                args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k",
                                         "-movflags", "+faststart"});
            } else {
                args.insert(args.end(), {"-c:a", "flac"});
            }
            args.insert(args.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact",
                                     "-map_metadata", "-1",
                                     "-f", mp4_ ? "mp4" : "matroska", "-y", AsFile(part)});
            // clang-format on
            pid_t muxer = 0;
            if (SpawnFfmpeg(ffmpeg_, args, muxer, nullptr) && WaitFor(muxer)) {
                fs::rename(part, path_, ec);
            } else {
                fs::remove(part, ec);
                std::fprintf(stderr, "druml: the ffmpeg program could not finish %s\n",
                             path_.c_str());
            }
        } else if (!videoOk) {
            std::fprintf(stderr, "druml: the ffmpeg program could not encode %s\n", path_.c_str());
        }
        fs::remove(videoPath_, ec);
        fs::remove(wavPath_, ec);
    }

    std::string path_;
    uint32_t fps_ = 70;
    bool encoded_ = false;
    bool mp4_ = false;
    bool done_ = false;
    uint64_t frames_ = 0;
    HostFrame frame_;
    std::vector<uint8_t> rgb_;
    WavWriter wav_;
    std::string wavPath_;
    std::string ffmpeg_;
    std::string videoPath_;
    int videoPipe_ = -1;
    pid_t encoder_ = 0;
};

volatile sig_atomic_t Interrupted = 0;

void OnInterrupt(int) {
    Interrupted = 1;
}

}  // namespace

std::unique_ptr<HostPort> CreateCaptureHost(const std::string& path, uint32_t fps,
                                            std::string& error) {
    auto host = std::make_unique<CaptureHostImpl>();
    if (!host->Open(path, fps, error)) {
        return nullptr;
    }
    return host;
}

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the process at once
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ExitIfInterrupted() {
    if (Interrupted) {
        ExitProgram(130);
    }
}
