// The ffmpeg program, run without a shell in a process group of its own (Ctrl+C at the
// terminal is ours to handle: the recording is finished, not killed under us).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A path as ffmpeg must take it: always a file, even when it starts with '-' or looks like one
// of ffmpeg's protocols ("pipe:", "http:", ...).
std::string FfmpegFile(const std::string& path);

// Runs `program` with `args`. With `input` set, a pipe to its standard input (pipe:0) is
// returned there; with `input3` set, a pipe to its descriptor 3 (pipe:3). Both pipes are made
// large, so that ffmpeg reading one input while we write the other never stalls either side.
// With `output` set, a pipe from its standard output (pipe:1); otherwise that goes nowhere.
// With `errors` set, a pipe from its standard error; otherwise it shares ours.
bool SpawnFfmpeg(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                 int* input, int* input3 = nullptr, int* output = nullptr, int* errors = nullptr);
// Waits until it has exited, leaving it to be reaped (its pid is not given to another process
// before WaitForFfmpeg).
void WaitUntilFfmpegExits(pid_t pid);
// Waits for it and reaps it; true when it exited with status 0.
bool WaitForFfmpeg(pid_t pid);
// A count that grows while it works: its processor time and the bytes it has read and written
// (0 when they cannot be read).
uint64_t FfmpegActivity(pid_t pid);

// ffmpeg's standard error, read by a thread of its own: passed on to ours as it comes, with its
// last line kept (ffmpeg runs with -loglevel error, so anything it says is an error).
class FfmpegMessages {
  public:
    explicit FfmpegMessages(int fd);
    FfmpegMessages(const FfmpegMessages&) = delete;
    FfmpegMessages& operator=(const FfmpegMessages&) = delete;
    ~FfmpegMessages();
    bool Any();
    std::string Last();
    // Waits for ffmpeg to close its standard error.
    void Join();

  private:
    void Main();
    int fd_;
    std::mutex mutex_;
    std::string last_;
    std::string line_;
    bool any_ = false;
    std::thread thread_;
};
