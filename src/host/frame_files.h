// A capture directory's frame files, each appearing under its name only once written whole.
// Where the file system allows it, a frame is written into an unnamed file in the directory
// and then given its name (O_TMPFILE, then a link), so several threads may write frames at
// once and an interrupted write leaves nothing behind. Elsewhere a frame is written beside its
// name and renamed, one at a time (platform/whole_file.h). A name is never written through a
// symbolic link: a link there is replaced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class FrameFiles {
  public:
    FrameFiles() = default;
    FrameFiles(const FrameFiles&) = delete;
    FrameFiles& operator=(const FrameFiles&) = delete;
    ~FrameFiles();

    // Writes into the open `directory` (a descriptor of its own is kept). False with errno set
    // when it cannot. `unnamed` false writes beside the name even where unnamed files work (the
    // way taken elsewhere, for tests).
    bool Open(int directory, bool unnamed = true);
    // Whether Write may be called from several threads at once (unnamed files work here).
    bool Concurrent() const { return unnamed_; }
    // Writes `name` in the directory whole; a file of that name is replaced. False with errno
    // set, leaving no part of this write behind (beside the name: `name`.part is removed; one
    // already there is not replaced, and the write fails with EEXIST).
    bool Write(const std::string& name, const uint8_t* bytes, size_t size) const;

  private:
    bool WriteUnnamed(const std::string& name, const uint8_t* bytes, size_t size) const;
    bool WriteBeside(const std::string& name, const uint8_t* bytes, size_t size) const;
    int directory_ = -1;
    bool unnamed_ = false;
};
