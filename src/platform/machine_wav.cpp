#include "platform/machine_wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kHeaderBytes = 44;
// The RIFF sizes are 32-bit: a longer recording stops growing rather than wrapping.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
// Gathered before a write: a few hundred samples a frame would be one small write each, and
// a header update each.
constexpr size_t kPendingBytes = 128 * 1024;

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

bool WriteHeader(int fd, uint32_t rate, uint16_t channels, uint64_t frames) {
    uint8_t header[kHeaderBytes];
    BuildHeader(header, rate, channels, static_cast<uint32_t>(frames * channels * 2u));
    return pwrite(fd, header, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes);
}

}  // namespace

bool IsWavWriterHeader(const uint8_t* header, size_t size, uint64_t fileSize, uint32_t sampleRate,
                       uint16_t channels) {
    if (size < kHeaderBytes || fileSize < kHeaderBytes) {
        return false;
    }
    const uint32_t dataBytes = Get32(header + 40);
    uint8_t expected[kHeaderBytes];
    BuildHeader(expected, sampleRate, channels, dataBytes);
    return std::memcmp(header, expected, kHeaderBytes) == 0 && dataBytes <= fileSize - kHeaderBytes;
}

void WavWriter::Fail(int error) {
    if (!failed_) {
        failed_ = true;
        error_ = error != 0 ? error : EIO;
    }
}

bool WavWriter::Open(const std::string& path, uint32_t sampleRate, uint16_t channels) {
    Close();
    return Start(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), sampleRate,
                 channels);
}

bool WavWriter::OpenNew(int directory, const std::string& name, uint32_t sampleRate,
                        uint16_t channels) {
    Close();
    return Start(
        openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666),
        sampleRate, channels);
}

bool WavWriter::Start(int fd, uint32_t sampleRate, uint16_t channels) {
    failed_ = false;
    error_ = 0;
    frames_ = 0;
    pending_.clear();
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    fd_ = fd;
    sampleRate_ = sampleRate;
    channels_ = channels;
    // A pipe takes the samples as they come; its header can never state them.
    seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
    uint8_t header[kHeaderBytes];
    BuildHeader(header, sampleRate_, channels_, 0);
    if (write(fd_, header, kHeaderBytes) != static_cast<ssize_t>(kHeaderBytes)) {
        Fail(errno);
    }
    return true;
}

void WavWriter::Write(const int16_t* samples, size_t frames) {
    if (fd_ < 0 || frames == 0 || failed_) {
        return;
    }
    const uint64_t frameBytes = channels_ * 2u;
    const uint64_t held = frames_ + pending_.size() / frameBytes;
    const uint64_t room = (kMaxDataBytes - held * frameBytes) / frameBytes;
    if (frames > room) {
        frames = static_cast<size_t>(room);
    }
    // Little-endian on disk whatever the machine.
    const size_t start = pending_.size();
    pending_.resize(start + frames * frameBytes);
    // Plain locals: stores of bytes could alias the members, which would keep the loop from
    // being vectorized.
    uint8_t* out = pending_.data() + start;
    const size_t count = frames * channels_;
    for (size_t i = 0; i < count; ++i) {
        Put16(out + i * 2, static_cast<uint16_t>(samples[i]));
    }
    if (pending_.size() >= kPendingBytes) {
        Flush();
    }
}

// The samples first, then the header that states them: the header never claims what the
// file does not hold.
void WavWriter::Flush() {
    if (fd_ < 0 || failed_ || pending_.empty()) {
        return;
    }
    const uint64_t frameBytes = channels_ * 2u;
    size_t done = 0;
    int error = 0;
    // Written in order (a pipe takes the samples too); only the header goes back.
    while (done < pending_.size()) {
        const ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    frames_ += done / frameBytes;
    pending_.clear();
    if (error != 0) {
        // A part of a sample frame may have gone in: the file is cut after the last whole one
        // (should that fail too, the header still states only the whole frames).
        Fail(error);
        [[maybe_unused]] const int cut =
            ftruncate(fd_, static_cast<off_t>(kHeaderBytes + frames_ * frameBytes));
    }
    if (seekable_ && !WriteHeader(fd_, sampleRate_, channels_, frames_)) {
        Fail(errno);
    }
}

bool WavWriter::Close() {
    if (fd_ < 0) {
        return !failed_;
    }
    Flush();
    if (!seekable_) {
        Fail(ESPIPE);
    }
    if (close(fd_) != 0) {
        Fail(errno);
    }
    fd_ = -1;
    return !failed_;
}
