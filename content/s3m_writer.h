// Writes Scream Tracker 3 modules: header, order list, sample instruments, packed patterns and
// 8-bit unsigned sample data, in the layout module players accept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr uint8_t kS3mNoNote = 255;
constexpr uint8_t kS3mNoteCut = 254;
constexpr uint8_t kS3mNoValue = 255;
constexpr uint8_t kS3mRows = 64;
constexpr int kS3mMaxChannels = 32;

// S3M effect letters as command numbers (A = 1).
enum S3mCommand : uint8_t {
    kCmdNone = 0,
    kCmdSpeed = 1,          // A
    kCmdJump = 2,           // B
    kCmdBreak = 3,          // C
    kCmdVolumeSlide = 4,    // D
    kCmdPortaDown = 5,      // E
    kCmdPortaUp = 6,        // F
    kCmdTonePorta = 7,      // G
    kCmdVibrato = 8,        // H
    kCmdArpeggio = 10,      // J
    kCmdSampleOffset = 15,  // O
    kCmdSpecial = 19,       // S
    kCmdTempo = 20,         // T
    kCmdGlobalVolume = 22,  // V
};

// One cell of a pattern. note: high nibble octave, low nibble semitone; instrument 0 = none.
struct S3mCell {
    uint8_t note = kS3mNoNote;
    uint8_t instrument = 0;
    uint8_t volume = kS3mNoValue;  // 0..64
    uint8_t command = kCmdNone;
    uint8_t info = 0;
    bool Empty() const {
        return note == kS3mNoNote && instrument == 0 && volume == kS3mNoValue &&
               command == kCmdNone;
    }
};

struct S3mPattern {
    // rows x channels, row-major.
    std::vector<S3mCell> cells;
    int channels = 0;
    explicit S3mPattern(int channelCount = 0)
        : cells(static_cast<size_t>(kS3mRows) * static_cast<size_t>(channelCount)),
          channels(channelCount) {}
    S3mCell& At(int row, int channel) {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(channels) +
                     static_cast<size_t>(channel)];
    }
    const S3mCell& At(int row, int channel) const {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(channels) +
                     static_cast<size_t>(channel)];
    }
};

struct S3mSample {
    std::string name;           // up to 27 characters
    std::string fileName;       // DOS name, up to 12 characters
    std::vector<uint8_t> data;  // unsigned 8-bit, 128 = silence
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;  // loop when loopEnd > loopStart
    uint8_t volume = 64;
    uint32_t c2spd = 8363;  // playback rate of note C-4
};

struct S3mModule {
    std::string title;  // up to 27 characters
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 125;
    uint8_t globalVolume = 64;
    uint8_t masterVolume = 0x30;           // stereo bit added by the writer
    std::vector<uint8_t> channelSettings;  // one per used channel: 0-7 left, 8-15 right
    std::vector<uint8_t> channelPan;       // 0..15 per used channel
    std::vector<uint8_t> orders;           // pattern numbers
    std::vector<S3mSample> samples;
    std::vector<S3mPattern> patterns;
};

// Packs one pattern: a 16-bit length, then 64 rows of (what, fields...) groups each ended by 0.
std::vector<uint8_t> PackS3mPattern(const S3mPattern& pattern);

// Serialises the whole module.
std::vector<uint8_t> WriteS3m(const S3mModule& module);

// Seconds one row lasts at speed and tempo (speed x 2.5 / tempo).
inline double S3mRowSeconds(int speed, int tempo) {
    return speed * 2.5 / tempo;
}

}  // namespace content
