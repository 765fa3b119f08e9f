// A 16-bit PCM WAV file written as it goes. Its header always states the sample frames that
// are in the file: it is brought up to date after every write, so a file cut short by a crash
// or a kill still says what it holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() { Close(); }

    // Creates `path`, or replaces the file there (the name a user gave).
    bool Open(const std::string& path, uint32_t sampleRate, uint16_t channels);
    // Creates `name` in the open `directory` as a new file: never an existing file, and never
    // through a symbolic link.
    bool OpenNew(int directory, const std::string& name, uint32_t sampleRate, uint16_t channels);
    // Interleaved samples, `frames` per channel, gathered and written in large pieces. After a
    // failed write nothing more is written: the file keeps the whole sample frames before it.
    void Write(const int16_t* samples, size_t frames);
    // Writes what is gathered; false when any write failed (or the file is a pipe, whose
    // header cannot state its length).
    bool Close();
    // errno of the first failure (0: none).
    int Error() const { return error_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Sample frames in the file (after Close: all of them).
    uint64_t FramesWritten() const { return frames_; }

  private:
    bool Start(int fd, uint32_t sampleRate, uint16_t channels);
    void Flush();
    void Fail(int error);
    int fd_ = -1;
    uint32_t sampleRate_ = 0;
    uint16_t channels_ = 0;
    uint64_t frames_ = 0;
    bool seekable_ = true;
    std::vector<uint8_t> pending_;  // whole sample frames, little-endian, not yet written
    bool failed_ = false;
    int error_ = 0;
};

// Whether `header` (its first `size` bytes) is the header WavWriter writes for this rate and
// channel count, stating no more data than a file of `fileSize` bytes holds.
bool IsWavWriterHeader(const uint8_t* header, size_t size, uint64_t fileSize, uint32_t sampleRate,
                       uint16_t channels);
