// A 16-bit PCM WAV file written as it goes: the header's sizes are filled in when it is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() { Close(); }

    bool Open(const std::string& path, uint32_t sampleRate, uint16_t channels);
    // Interleaved samples, `frames` per channel. After a failed write nothing more is written:
    // the file keeps the whole sample frames written before it.
    void Write(const int16_t* samples, size_t frames);
    // Completes the header (sizes of what was written whole); false when any write failed.
    bool Close();
    // errno of the first failure (0: none).
    int Error() const { return error_; }
    bool IsOpen() const { return file_ != nullptr; }
    uint64_t FramesWritten() const { return frames_; }

  private:
    void Fail();
    std::FILE* file_ = nullptr;
    uint32_t sampleRate_ = 0;
    uint16_t channels_ = 0;
    uint64_t frames_ = 0;
    bool failed_ = false;
    int error_ = 0;
};
