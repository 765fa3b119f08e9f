#include "host/frame_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/whole_file.h"

namespace {

// Closes `fd` keeping the errno of what failed before.
void CloseKeepingErrno(int fd) {
    const int error = errno;
    close(fd);
    errno = error;
}

// An unnamed file is named through its /proc entry: linking it by descriptor alone
// (AT_EMPTY_PATH) needs a privilege a user does not have.
std::string ProcPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

FrameFiles::~FrameFiles() {
    if (directory_ >= 0) {
        close(directory_);
    }
}

bool FrameFiles::Open(int directory, bool unnamed) {
    directory_ = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (directory_ < 0) {
        return false;
    }
    // Both halves are tried once here: a file system without unnamed files, or no /proc.
    const int probe =
        unnamed ? openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (probe >= 0) {
        unnamed_ = access(ProcPath(probe).c_str(), F_OK) == 0;
        close(probe);
    }
    return true;
}

bool FrameFiles::Write(const std::string& name, const uint8_t* bytes, size_t size) const {
    return unnamed_ ? WriteUnnamed(name, bytes, size) : WriteBeside(name, bytes, size);
}

bool FrameFiles::WriteUnnamed(const std::string& name, const uint8_t* bytes, size_t size) const {
    const int fd = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (!WriteAllBytes(fd, bytes, size)) {
        CloseKeepingErrno(fd);
        return false;
    }
    const std::string proc = ProcPath(fd);
    bool linked = linkat(AT_FDCWD, proc.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && errno == EEXIST) {
        // A link never replaces; an earlier frame of that name goes, as a rename would do.
        linked = (unlinkat(directory_, name.c_str(), 0) == 0 || errno == ENOENT) &&
                 linkat(AT_FDCWD, proc.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (!linked) {
        CloseKeepingErrno(fd);
        return false;
    }
    // Data written through a descriptor is checked at close, as the other way does.
    if (close(fd) != 0) {
        const int error = errno;
        unlinkat(directory_, name.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

bool FrameFiles::WriteBeside(const std::string& name, const uint8_t* bytes, size_t size) const {
    return WriteFileWholeAt(directory_, name, bytes, size);
}
