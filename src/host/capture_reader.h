// A capture read back for `druml-tool verify`: the hash of each frame's pixels, decoded from a
// directory's PNGs (libpng) or from a video (the ffmpeg program, to 8-bit RGB), and the whole
// soundtrack (audio.wav's data, or the video's sound decoded to 16-bit stereo).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CaptureContents {
    std::vector<uint64_t> pixels;    // by frame
    std::vector<std::string> notes;  // by frame: why it cannot be what was recorded, or empty
    bool hasSound = false;
    std::string soundNote;       // why the soundtrack is not 44100 Hz 16-bit stereo, or empty
    std::vector<int16_t> sound;  // interleaved stereo
};

// A directory of 000000.png, 000001.png, ... and audio.wav. False with `error` when it holds no
// frame 000000.png.
bool ReadCaptureDirectory(const std::string& directory, CaptureContents& contents,
                          std::string& error);
// A video through `ffmpeg` (a path to the program). False with `error` when ffmpeg cannot
// read it at all.
bool ReadCaptureVideo(const std::string& ffmpeg, const std::string& path, CaptureContents& contents,
                      std::string& error);
