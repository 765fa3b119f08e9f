// The content pack: Druml's own music, scenes and pictures, generated from code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/s3m_writer.h"

namespace content {

// Section boundaries of the soundtrack, in seconds after it starts, where the show changes:
// the ends of the parts of the show's running order (driver/running_order.h, which a test
// holds this list to; the generator stands below the demo and does not include it).
inline const std::vector<int>& ShowCueSeconds() {
    static const std::vector<int> cues = {14, 34, 62, 69, 99, 106, 114, 122, 127, 137};
    return cues;
}

// The soundtrack, music\try6.s3m.
S3mModule BuildMusic();

// A named file of the pack, relative to its root ("music/try6.s3m").
struct PackFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Every file of the pack, in a fixed order. Deterministic: same bytes on every run and build.
std::vector<PackFile> BuildPack();

// Writes the pack under root (directories made as needed). On failure returns false and sets
// error to a one-line reason; files are written to a temporary name first and renamed, so a
// failed run leaves no half-written file behind.
bool WritePack(const std::string& root, std::string& error);

}  // namespace content
