// The text file of a capture's hashes (host/frame_hash.h), one line a frame, that
// `druml-tool verify` checks a capture against: in a capture directory as hashes.txt, beside a
// video as PATH.hashes.txt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr char kCaptureHashesName[] = "hashes.txt";
constexpr char kCaptureHashesSuffix[] = ".hashes.txt";

struct FrameHashes {
    uint64_t pixels = 0;
    uint32_t samples = 0;  // sample frames of the soundtrack that came with this frame
    uint64_t sound = 0;
    bool operator==(const FrameHashes&) const = default;
};

struct CaptureHashes {
    uint32_t fps = 0;
    uint32_t sampleRate = 0;
    std::vector<FrameHashes> frames;
};

std::string FormatCaptureHashes(const CaptureHashes& hashes);
// Whether `text` begins as a hash file does (a file Druml wrote, which it may replace).
bool IsCaptureHashesText(const std::string& text);
// False with `error` set for a text that is not a whole hash file.
bool ParseCaptureHashes(const std::string& text, CaptureHashes& hashes, std::string& error);
