/*
 * Writes 16-bit PCM sound to a file whose length is not known until the end. Open puts down a
 * header with a data size of 0, Write appends samples and counts whole sample frames, and Close
 * goes back to overwrite the header with the final size. The first failure is latched: later
 * writes do nothing, but Close still completes the header so that the sound already written stays
 * usable.
 */
#include "platform/machine_wav.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

constexpr size_t kHeaderBytes = 44;
// The RIFF sizes are 32-bit: a longer recording stops growing rather than wrapping.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void BuildHeader(uint8_t* h, uint32_t rate, uint16_t channels, uint32_t dataBytes) {
    const uint32_t blockAlign = channels * 2u;
    std::fill(h, h + kHeaderBytes, uint8_t{0});
    h[0] = 'R', h[1] = 'I', h[2] = 'F', h[3] = 'F';
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    Put32(h + 4, 36 + dataBytes);
    h[8] = 'W', h[9] = 'A', h[10] = 'V', h[11] = 'E';
    h[12] = 'f', h[13] = 'm', h[14] = 't', h[15] = ' ';
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * blockAlign);
    Put16(h + 32, blockAlign);
    Put16(h + 34, 16);
    h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
    Put32(h + 40, dataBytes);
}

}  // namespace

// Keeps the first error only. Callers set errno to 0 before the stdio call, so a stale value is
// not taken for the cause; EIO stands in when the call set none.
void WavWriter::Fail() {
    if (!failed_) {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
    }
}

bool WavWriter::Open(const std::string& path, uint32_t sampleRate, uint16_t channels) {
    Close();
    failed_ = false;
    error_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = errno;
        return false;
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    frames_ = 0;
    uint8_t header[kHeaderBytes];
    BuildHeader(header, sampleRate_, channels_, 0);
    errno = 0;
    // A short write here still lets Open return true; the failure shows in Error and in the result
    // of Close.
    if (std::fwrite(header, 1, kHeaderBytes, file_) != kHeaderBytes) {
        Fail();
    }
    return true;
}

void WavWriter::Write(const int16_t* samples, size_t frames) {
    if (!file_ || frames == 0 || failed_) {
        return;
    }
    const uint64_t frameBytes = channels_ * 2u;
    // In stereo a frame is 4 bytes, so the file holds at most 1073741814 frames. Frames beyond
    // that are dropped without counting as a failure.
    const uint64_t room = (kMaxDataBytes - frames_ * frameBytes) / frameBytes;
    if (frames > room) {
        frames = static_cast<size_t>(room);
    }
    // Little-endian on disk whatever the machine.
    std::vector<uint8_t> bytes(frames * frameBytes);
    for (size_t i = 0; i < frames * channels_; ++i) {
        Put16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
    }
    errno = 0;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // Rounds down: 10 bytes written in stereo count as 2 frames.
    frames_ += written / frameBytes;
    if (written != bytes.size()) {
        Fail();
    }
}

bool WavWriter::Close() {
    if (!file_) {
        return !failed_;
    }
    // A failed write may have left part of a sample frame buffered: flush what stdio holds
    // first, then state only the frames counted whole.
    errno = 0;
    if (std::fflush(file_) != 0) {
        Fail();
    }
    if (failed_) {
        // Buffered bytes may have been counted that never reached the disk: what is there
        // decides.
        struct stat info;
        if (fstat(fileno(file_), &info) == 0) {
            const uint64_t size = static_cast<uint64_t>(info.st_size);
            // A stereo file of 1054 bytes holds (1054 - 44) / 4 = 252 whole frames.
            const uint64_t onDisk =
                size > kHeaderBytes ? (size - kHeaderBytes) / (channels_ * 2u) : 0;
            frames_ = std::min(frames_, onDisk);
        }
    }
    uint8_t header[kHeaderBytes];
    BuildHeader(header, sampleRate_, channels_, static_cast<uint32_t>(frames_ * channels_ * 2u));
    errno = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, kHeaderBytes, file_) != kHeaderBytes) {
        Fail();
    }
    errno = 0;
    if (std::fclose(file_) != 0) {
        Fail();
    }
    // Cleared even after a failure, so a second Close, such as the destructor's, only repeats the
    // result.
    file_ = nullptr;
    return !failed_;
}
