// A capture in pieces: the show's frames split into consecutive ranges, each recorded at once
// by a child process (our own program again, with --start, --end and --jobs 1, into a private
// folder inside the target), then joined in order into the target. A range is an exact slice
// of the whole capture, so the joined files are those a capture in one piece writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CapturePieces {
    std::string program;            // our own executable, run for each piece
    std::vector<std::string> args;  // the options every piece shares
    std::string path;               // the directory asked for
    uint32_t fps = 70;
    uint64_t firstFrame = 0;   // the first frame of the range asked for
    uint64_t expectedEnd = 0;  // where the range is expected to end (for the split)
    uint64_t endMicros = 0;    // the --end asked for, 0: the show's own end
    unsigned jobs = 1;
};

// Whether a recording to `path` is made of pieces: a directory (a video is one stream).
bool CaptureInPiecesSupported(const std::string& path);
// The cores this process may run on (taskset, a container's share), at least 1.
unsigned CaptureCores();
// Records and joins; returns the exit status (0, 1 after a failure, 128 + N after signal N).
// A target that cannot be used returns 2 with `error` set, before anything is written.
int RecordInPieces(const CapturePieces& job, std::string& error);
