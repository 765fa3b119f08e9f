// A capture directory's frame files, each appearing under its name only once written whole.
// Where the file system allows it, a frame is written into an unnamed file in the directory
// and then given its name (O_TMPFILE, then a link), so several threads may write frames at
// once and an interrupted write leaves nothing behind. Elsewhere a frame is written beside its
// name and renamed, one at a time.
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

    // False with errno set when `directory` cannot be opened. `unnamed` false writes beside
    // the name even where unnamed files work (the way taken elsewhere, for tests).
    bool Open(const std::string& directory, bool unnamed = true);
    // Whether Write may be called from several threads at once (unnamed files work here).
    bool Concurrent() const { return unnamed_; }
    // Writes `name` in the directory whole; a file of that name is replaced. False with errno
    // set, leaving no part of this write behind (beside the name: `name`.part is removed).
    bool Write(const std::string& name, const uint8_t* bytes, size_t size) const;

  private:
    bool WriteUnnamed(const std::string& name, const uint8_t* bytes, size_t size) const;
    bool WriteBeside(const std::string& name, const uint8_t* bytes, size_t size) const;
    int directory_ = -1;
    bool unnamed_ = false;
};
