// Files written whole or not at all. The bytes go into a new file beside the target, NAME.part,
// which is then renamed over NAME: a reader finds the old file or the new one, never a part of
// one, and an interrupted write leaves nothing under NAME. The new file is created, never
// opened: a file or a symbolic link already named NAME.part is left alone (the write fails with
// EEXIST), and a symbolic link at NAME is replaced by the rename, never written through.
#pragma once
#include <cstddef>
#include <string>

// Writes all `size` bytes to `fd`, going on after a signal; false with errno set (ENOSPC when
// the file takes nothing more).
bool WriteAllBytes(int fd, const void* bytes, size_t size);

// The name a whole file is written under before it is renamed into place.
std::string PartName(const std::string& name);

// Creates PartName(name) in `directory` (a descriptor, or AT_FDCWD for a path) for writing; the
// descriptor, or -1 with errno set.
int CreatePartFile(int directory, const std::string& name);
// Renames PartName(name) over `name`; false with errno set (the part file is left as it is).
bool RenamePartFile(int directory, const std::string& name);

// Writes `size` bytes as `name` in `directory` through its part file. False with errno set,
// leaving no part file behind (and `name` as it was).
bool WriteFileWholeAt(int directory, const std::string& name, const void* bytes, size_t size);
// The same for a path.
bool WriteFileWhole(const std::string& path, const void* bytes, size_t size);
