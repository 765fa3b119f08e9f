// The ffmpeg program, run without a shell in a process group of its own (Ctrl+C at the
// terminal is ours to handle: the recording is finished, not killed under us).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A path as ffmpeg must take it: always a file, even when it starts with '-' or looks like one
// of ffmpeg's protocols ("pipe:", "http:", ...).
std::string FfmpegFile(const std::string& path);

// Runs `program` with `args`. With `input` set, a pipe to its standard input (pipe:0) is
// returned there; with `input3` set, a pipe to its descriptor 3 (pipe:3). Both pipes are made
// large, so that ffmpeg reading one input while we write the other never stalls either side.
// With `output` set, a pipe from its standard output (pipe:1); otherwise that goes nowhere.
bool SpawnFfmpeg(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                 int* input, int* input3 = nullptr, int* output = nullptr);
// Waits for it; true when it exited with status 0.
bool WaitForFfmpeg(pid_t pid);
