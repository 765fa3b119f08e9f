// druml-tool verify CAPTURE [HASHES]: whether a capture holds exactly the frames and sound a
// capture's hash file describes (host/capture_hashes.h), naming the first frame that differs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/tool_commands.h"
#include "app/tool_options.h"
#include "host/capture_hashes.h"
#include "host/capture_reader.h"
#include "host/frame_hash.h"
#include "host/host.h"

namespace {

// Enough of a file's start for IsCaptureHashesText to judge it by, so a large video isn't read
// whole just to find out what it is.
constexpr size_t kHeadBytes = 64;

// Returns at most kHeadBytes bytes. A shorter file gives a shorter string, and one that cannot be
// opened an empty one, because gcount() is then 0.
std::string Head(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(file.gcount()));
    return head;
}

// Prints its own message on failure, so callers only have to pass the failure on as a status.
bool LoadHashes(const std::string& path, CaptureHashes& hashes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "druml-tool verify: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    // An empty file makes this insertion set text's failbit, which is harmless: text.str() is
    // still the empty string, and the parser decides about it.
    text << file.rdbuf();
    std::string error;
    if (!ParseCaptureHashes(text.str(), hashes, error)) {
        std::fprintf(stderr, "druml-tool verify: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Frames count from 0, so index 140 at 70 fps gives "frame 000140 (2.000 s)". Six digits is a
// minimum width; larger indexes are printed in full.
std::string FrameLabel(uint64_t index, uint32_t fps) {
    char label[64];
    std::snprintf(label, sizeof label, "frame %06llu (%.3f s)",
                  static_cast<unsigned long long>(index), static_cast<double>(index) / fps);
    return label;
}

// A difference is a result, not a failure: it goes to standard output with status 1, while
// unreadable input goes to standard error with status 2.
int Differs(const std::string& what) {
    std::printf("druml-tool verify: %s\n", what.c_str());
    return 1;
}

// Called once the frames both sides have are known to match. The smaller count is then the index
// of the first unmatched frame: 100 against 102 reports frame 000100 as missing, 102 against 100
// reports it as extra.
int CompareCounts(size_t have, size_t want, const std::string& capture, const std::string& ref,
                  uint32_t fps) {
    const size_t first = have < want ? have : want;
    return Differs(capture + " holds " + std::to_string(have) + " frames, " + ref + " " +
                   std::to_string(want) + ": " + FrameLabel(first, fps) +
                   (have < want ? " is missing" : " is extra"));
}

int CompareHashes(const CaptureHashes& have, const CaptureHashes& want, const std::string& capture,
                  const std::string& ref) {
    if (have.fps != want.fps || have.sampleRate != want.sampleRate) {
        return Differs(capture + " was recorded at " + std::to_string(have.fps) + " fps and " +
                       std::to_string(have.sampleRate) + " Hz, " + ref + " at " +
                       std::to_string(want.fps) + " fps and " + std::to_string(want.sampleRate) +
                       " Hz");
    }
    // Stops at the shorter list, so a differing frame is reported ahead of a difference in length.
    for (size_t i = 0; i < have.frames.size() && i < want.frames.size(); ++i) {
        const FrameHashes& a = have.frames[i];
        const FrameHashes& b = want.frames[i];
        const bool pixels = a.pixels != b.pixels;
        const bool sound = a.samples != b.samples || a.sound != b.sound;
        if (pixels || sound) {
            return Differs(FrameLabel(i, want.fps) + " differs: its " +
                           (pixels && sound ? "pixels and its sound"
                            : pixels        ? "pixels"
                                            : "sound"));
        }
    }
    if (have.frames.size() != want.frames.size()) {
        return CompareCounts(have.frames.size(), want.frames.size(), capture, ref, want.fps);
    }
    return 0;
}

// Checks decoded contents against the hashes. The soundtrack is one continuous run, so it is cut
// into frames by the sample counts in want: at 630 samples a frame, frame 2 starts at sample frame
// 1260, element 2520 of have.sound.
int CompareContents(const CaptureContents& have, const CaptureHashes& want,
                    const std::string& capture, const std::string& ref) {
    if (!have.hasSound) {
        return Differs(capture + ": " + have.soundNote);
    }
    // Two values, one per channel, make a sample frame.
    const size_t sampleFrames = have.sound.size() / 2;
    size_t at = 0;  // sample frames before frame i
    for (size_t i = 0; i < have.pixels.size() && i < want.frames.size(); ++i) {
        const FrameHashes& b = want.frames[i];
        const std::string& note = have.notes[i];
        // A note on a frame counts as a pixel difference whatever its hash says.
        const bool pixels = !note.empty() || have.pixels[i] != b.pixels;
        // The length test must come first: it keeps HashSound from reading beyond the end of the
        // soundtrack.
        const bool sound = at + b.samples > sampleFrames ||
                           HashSound(have.sound.data() + at * 2, b.samples) != b.sound;
        if (pixels || sound) {
            std::string what = FrameLabel(i, want.fps) + " differs: its " +
                               (pixels && sound ? "pixels and its sound"
                                : pixels        ? "pixels"
                                                : "sound");
            // The frame's own note takes precedence over the remark about a short soundtrack.
            if (!note.empty()) {
                what += " (" + note + ")";
            } else if (sound && at + b.samples > sampleFrames) {
                what +=
                    " (the soundtrack ends at " + std::to_string(sampleFrames) + " sample frames)";
            }
            return Differs(what);
        }
        at += b.samples;
    }
    if (have.pixels.size() != want.frames.size()) {
        return CompareCounts(have.pixels.size(), want.frames.size(), capture, ref, want.fps);
    }
    // Every frame has passed the length test by now, so at is the reference's total and cannot
    // exceed sampleFrames. A mismatch here means sound left over after the last frame.
    if (sampleFrames != at) {
        return Differs(capture + "'s soundtrack holds " + std::to_string(sampleFrames) +
                       " sample frames, " + ref + " says " + std::to_string(at));
    }
    return 0;
}

}  // namespace

int ToolVerify(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("verify");
    const char* paths[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(ToolCommandHelp(command).c_str(), stdout);
            return 0;
        }
        // The count test also keeps the store below inside paths. A path that begins with a dash
        // has to be given as ./-name.
        if (argv[i][0] == '\0' || argv[i][0] == '-' || count == 2) {
            return ToolUsageError(command, "unexpected argument '" + std::string(argv[i]) + "'");
        }
        paths[count++] = argv[i];
    }
    if (count == 0) {
        return ToolArgumentMissing(command, "CAPTURE");
    }
    const std::string capture = paths[0];
    struct stat info;
    if (stat(capture.c_str(), &info) != 0) {
        std::fprintf(stderr, "druml-tool verify: cannot read %s: %s\n", capture.c_str(),
                     std::strerror(errno));
        return 2;
    }
    const bool directory = S_ISDIR(info.st_mode);
    // A hash file is recognised by its contents, not its name; a directory is never opened as a
    // file.
    const bool hashFile = !directory && IsCaptureHashesText(Head(capture));
    // Only a directory or a video has a default place for its reference.
    if (hashFile && count == 1) {
        return ToolUsageError(command,
                              capture + " is a hash file: name the hashes to check it against");
    }
    // The suffix is added to the full file name, extension included.
    const std::string ref = count == 2  ? paths[1]
                            : directory ? capture + "/" + kCaptureHashesName
                                        : capture + kCaptureHashesSuffix;
    CaptureHashes want;
    // Loaded before the capture, so a missing reference is reported without decoding a video
    // first.
    if (!LoadHashes(ref, want)) {
        return 2;
    }
    int status = 0;
    size_t frames = 0;
    if (hashFile) {
        CaptureHashes have;
        if (!LoadHashes(capture, have)) {
            return 2;
        }
        frames = have.frames.size();
        status = CompareHashes(have, want, capture, ref);
    } else {
        CaptureContents have;
        std::string error;
        bool read = false;
        if (directory) {
            read = ReadCaptureDirectory(capture, have, error);
        } else {
            // Only video files need ffmpeg; a capture directory is read without it.
            const std::string ffmpeg = FindProgramOnPath("ffmpeg");
            if (ffmpeg.empty()) {
                std::fprintf(stderr,
                             "druml-tool verify: reading %s needs the ffmpeg program, "
                             "which is not on PATH\n",
                             capture.c_str());
                return 2;
            }
            read = ReadCaptureVideo(ffmpeg, capture, have, error);
        }
        if (!read) {
            std::fprintf(stderr, "druml-tool verify: %s\n", error.c_str());
            return 2;
        }
        // The sound hashes can only match at the same rate, so this is settled before any frame is
        // compared. Two hash files have their rates compared in CompareHashes instead.
        if (want.sampleRate != 44100) {
            return Differs(ref + " describes sound at " + std::to_string(want.sampleRate) +
                           " Hz, " + capture + " holds 44100 Hz");
        }
        frames = have.pixels.size();
        status = CompareContents(have, want, capture, ref);
    }
    // Status 0 implies equal frame counts, so the number printed holds for both sides.
    if (status == 0) {
        std::printf("druml-tool verify: %s: all %zu frames and their sound are the same as in %s\n",
                    capture.c_str(), frames, ref.c_str());
    }
    return status;
}
