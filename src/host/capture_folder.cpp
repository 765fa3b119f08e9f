#include "host/capture_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/capture_hashes.h"
#include "platform/machine.h"
#include "platform/machine_wav.h"
#include "platform/whole_file.h"

namespace {

// The marker reserves this many frames ahead, so it is rewritten a few times a recording.
constexpr uint64_t kReserveStep = 1024;
constexpr size_t kMarkerMaxBytes = 256;
constexpr char kMarkerHead[] = "druml capture\n";
constexpr char kFramesField[] = "frames ";

std::optional<uint64_t> Digits(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    return std::stoull(text);
}

// The index of NNNNNN.png (six digits or more), or of its part file.
std::optional<uint64_t> FrameIndex(const std::string& name) {
    std::string stem = name;
    if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".part") == 0) {
        stem.resize(stem.size() - 5);
    }
    if (stem.size() < 10 || stem.compare(stem.size() - 4, 4, ".png") != 0) {
        return std::nullopt;
    }
    return Digits(stem.substr(0, stem.size() - 4));
}

std::string Reason(int error) {
    return std::strerror(error);
}

// Reads at most `limit` bytes of a regular file in `directory`, never through a link.
bool ReadSmallFile(int directory, const std::string& name, size_t limit, std::string& out,
                   uint64_t* fileSize = nullptr) {
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        out.resize(limit);
        const ssize_t n = pread(fd, out.data(), limit, 0);
        ok = n >= 0;
        out.resize(ok ? static_cast<size_t>(n) : 0);
        if (fileSize) {
            *fileSize = static_cast<uint64_t>(info.st_size);
        }
    }
    close(fd);
    return ok;
}

// The frames a marker accounts for, when `text` is one.
std::optional<uint64_t> MarkerFrames(const std::string& text) {
    const size_t head = std::strlen(kMarkerHead);
    if (text.compare(0, head, kMarkerHead) != 0 ||
        text.compare(head, std::strlen(kFramesField), kFramesField) != 0) {
        return std::nullopt;
    }
    const size_t start = head + std::strlen(kFramesField);
    const size_t end = text.find('\n', start);
    if (end == text.npos) {
        return std::nullopt;
    }
    return Digits(text.substr(start, end - start));
}

// Whether `name` in an earlier capture accounting for `frames` frames is one Druml wrote there.
bool IsCaptureFile(int directory, const std::string& name, uint64_t frames) {
    struct stat info;
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (S_ISDIR(info.st_mode) && name == kCapturePiecesName) {
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        return false;  // links and other directories are never ours
    }
    if (const std::optional<uint64_t> index = FrameIndex(name)) {
        return *index < frames;
    }
    if (name == kCaptureMarkerName || name == PartName(kCaptureMarkerName)) {
        return true;
    }
    if (name == kCaptureHashesName || name == PartName(kCaptureHashesName)) {
        std::string head;
        return ReadSmallFile(directory, name, 64, head) && IsCaptureHashesText(head);
    }
    if (name == kCaptureAudioName) {
        std::string header;
        uint64_t size = 0;
        return ReadSmallFile(directory, name, 44, header, &size) &&
               IsWavWriterHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                                 size, MachineSampleRate(), 2);
    }
    return false;
}

// The names in `directory`, sorted, so that the first foreign one is the same every time.
bool ListNames(int directory, std::vector<std::string>& names) {
    const int copy = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    closedir(dir);
    std::sort(names.begin(), names.end());
    errno = error;
    return error == 0;
}

}  // namespace

std::string CaptureFrameName(uint64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return name;
}

CaptureFolder::~CaptureFolder() {
    if (fd_ >= 0) {
        close(fd_);  // and the lock with it
    }
}

bool CaptureFolder::Open(const std::string& path, std::string& error) {
    const std::string cannot = "cannot record into " + path + ": ";
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int reason = errno;
        error = cannot + (ec ? ec.message() : Reason(reason));
        return false;
    }
    // Held until the process ends. A file system without locks still records.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = cannot + "another recording is being made into it";
        return false;
    }
    if (!RemoveEarlierCapture(path, error)) {
        return false;
    }
    if (!WriteMarker(0, false)) {
        error = cannot + "cannot write " + kCaptureMarkerName + ": " + Reason(errno);
        return false;
    }
    return true;
}

bool CaptureFolder::RemoveEarlierCapture(const std::string& path, std::string& error) {
    const std::string cannot = "cannot record into " + path + ": ";
    std::vector<std::string> names;
    if (!ListNames(fd_, names)) {
        error = cannot + Reason(errno);
        return false;
    }
    if (names.empty()) {
        return true;
    }
    std::string marker;
    const std::optional<uint64_t> frames =
        ReadSmallFile(fd_, kCaptureMarkerName, kMarkerMaxBytes, marker) ? MarkerFrames(marker)
                                                                        : std::nullopt;
    for (const std::string& name : names) {
        if (!frames || !IsCaptureFile(fd_, name, *frames)) {
            error = cannot + "it holds " + name + ", which " +
                    (frames ? "is not part of the recording there"
                            : "is not part of a recording (no " + std::string(kCaptureMarkerName) +
                                  " says so)") +
                    "; choose an empty or new directory";
            return false;
        }
    }
    // Frames of the earlier, perhaps longer, recording would look like part of this one. The
    // marker stays until it is rewritten: meanwhile it still accounts for every file left.
    for (const std::string& name : names) {
        if (name == kCapturePiecesName) {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(path) / name, ec);
            continue;
        }
        if (name != kCaptureMarkerName && unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = cannot + "cannot remove " + name + " of the recording there: " + Reason(errno);
            return false;
        }
    }
    return true;
}

bool CaptureFolder::WriteMarker(uint64_t frames, bool finished) {
    std::string text = std::string(kMarkerHead) + kFramesField + std::to_string(frames) + "\n";
    if (!finished) {
        text += "A recording by Druml, being made: fewer frames may be here.\n";
    } else if (frames == 0) {
        text += "A recording by Druml: no frames, and audio.wav.\n";
    } else {
        text += "A recording by Druml: " + CaptureFrameName(0) + " to " +
                CaptureFrameName(frames - 1) + " and audio.wav.\n";
    }
    return WriteFileWholeAt(fd_, kCaptureMarkerName, text.data(), text.size());
}

bool CaptureFolder::Reserve(uint64_t index) {
    if (index < reserved_) {
        return true;
    }
    if (!WriteMarker(index + kReserveStep, false)) {
        return false;
    }
    reserved_ = index + kReserveStep;
    return true;
}

bool CaptureFolder::Finish(uint64_t frames) {
    return WriteMarker(frames, true);
}
