/*
 * Creates the part file, writes, closes and only then renames; the first failure skips the rename,
 * and its errno outlives the cleanup.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool WriteAllBytes(int fd, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write of 0 bytes sets no errno, so without this the caller would read a stale
                // one.
                errno = ENOSPC;
            }
            return false;
        }
        // After a short write, say 4 of 10 bytes, the next pass offers the remaining 6.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string PartName(const std::string& name) {
    return name + ".part";
}

int CreatePartFile(int directory, const std::string& name) {
    // O_EXCL: a new file or nothing, and never through a link planted under the part's name.
    return openat(directory, PartName(name).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool RenamePartFile(int directory, const std::string& name) {
    return renameat(directory, PartName(name).c_str(), directory, name.c_str()) == 0;
}

bool WriteFileWholeAt(int directory, const std::string& name, const void* bytes, size_t size) {
    const int fd = CreatePartFile(directory, name);
    if (fd < 0) {
        // Leaves before the unlink below, which would delete a part file this call did not create.
        return false;
    }
    bool ok = WriteAllBytes(fd, bytes, size);
    // Saved now because close may overwrite errno.
    int error = errno;
    // Data written through a descriptor may fail only at close (a network file system).
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && RenamePartFile(directory, name)) {
        return true;
    }
    if (ok) {
        error = errno;
    }
    unlinkat(directory, PartName(name).c_str(), 0);
    errno = error;
    return false;
}

bool WriteFileWhole(const std::string& path, const void* bytes, size_t size) {
    // The suffix follows the whole path, so "out/a" goes through "out/a.part", in the same
    // directory.
    return WriteFileWholeAt(AT_FDCWD, path, bytes, size);
}
