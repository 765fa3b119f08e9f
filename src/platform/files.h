// The program's files: a DOS path such as "TEXTURES\flare.gif" resolves against the data root,
// '\' and '/' separate components, each component matches case-insensitively as on DOS, and
// nothing outside the data root can be named ("..", drive letters and absolute paths give
// nullptr, as a file that cannot be opened). Symbolic links in the data directory are
// followed. Files open read-only in byte mode.
#pragma once
#include <cstdio>
#include <string>

std::FILE* DosOpenFile(const char* dosPath, const char* mode);
void SetDataRoot(const std::string& directory);
const std::string& DataRoot();
