#include "host/capture_hashes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr char kMagic[] = "druml capture hashes\n";
constexpr char kExplanation[] =
    "# pixels: XXH3-64 of the frame as 8-bit RGB, 320 x 200, rows top to bottom\n"
    "# sound: XXH3-64 of the frame's samples, 16-bit little-endian interleaved stereo\n";

bool ParseHex64(const std::string& text, uint64_t& value) {
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

bool ParseWhole(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= limit;
}

}  // namespace

std::string FormatCaptureHashes(const CaptureHashes& hashes) {
    std::string text = kMagic;
    text += kExplanation;
    text += "fps " + std::to_string(hashes.fps) + " rate " + std::to_string(hashes.sampleRate) +
            "\n# frame pixels samples sound\n";
    char line[80];
    for (size_t i = 0; i < hashes.frames.size(); ++i) {
        const FrameHashes& f = hashes.frames[i];
        std::snprintf(line, sizeof line, "%06zu %016" PRIx64 " %" PRIu32 " %016" PRIx64 "\n", i,
                      f.pixels, f.samples, f.sound);
        text += line;
    }
    return text;
}

bool IsCaptureHashesText(const std::string& text) {
    return text.compare(0, std::strlen(kMagic), kMagic) == 0;
}

bool ParseCaptureHashes(const std::string& text, CaptureHashes& hashes, std::string& error) {
    hashes = CaptureHashes{};
    if (!IsCaptureHashesText(text)) {
        error = "not a capture's hash file (its first line is not \"druml capture hashes\")";
        return false;
    }
    std::istringstream lines(text.substr(std::strlen(kMagic)));
    std::string line;
    size_t number = 1;
    bool header = false;
    auto bad = [&](const char* what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string a, b, c, d, extra;
        fields >> a >> b >> c >> d;
        const bool four = !d.empty() && !(fields >> extra);
        if (!header) {
            uint64_t fps = 0, rate = 0;
            if (!four || a != "fps" || c != "rate" || !ParseWhole(b, 100000, fps) || fps == 0 ||
                !ParseWhole(d, 10000000, rate) || rate == 0) {
                return bad("expected \"fps N rate N\"");
            }
            hashes.fps = static_cast<uint32_t>(fps);
            hashes.sampleRate = static_cast<uint32_t>(rate);
            header = true;
            continue;
        }
        uint64_t index = 0, samples = 0;
        FrameHashes f;
        if (!four || !ParseWhole(a, UINT32_MAX, index) || !ParseHex64(b, f.pixels) ||
            !ParseWhole(c, UINT32_MAX, samples) || !ParseHex64(d, f.sound)) {
            return bad("expected \"FRAME PIXELS SAMPLES SOUND\"");
        }
        if (index != hashes.frames.size()) {
            return bad("frames are not numbered one after the other from 0");
        }
        f.samples = static_cast<uint32_t>(samples);
        hashes.frames.push_back(f);
    }
    if (!header) {
        return bad("no \"fps N rate N\" line");
    }
    return true;
}
