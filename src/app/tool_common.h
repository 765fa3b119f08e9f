// What the druml-tool commands share: where the data lives and the simulated PC as the show
// leaves it before loading.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The flare size every scene of the show is loaded with.
constexpr uint16_t kToolFlareSize = 9;

// The data directory of a scene file on the host: the one above scenes/ when the file lies in a
// folder of that name (any case), else the file's own.
std::string ToolDataDirOfHostFile(const std::string& file);
// Makes dir the data root; false (with a message naming the tool) when it is no directory.
bool UseToolDataDir(const std::string& dir, const char* tool);

// What a command's FILE names: a file on the host when the host has one at that path, else a
// path inside the data directory (such as scenes\bah.3ds); a host directory or other thing that
// is no file is neither.
enum class ToolFileKind { Host, InData, NotAFile };
ToolFileKind KindOfToolFile(const char* file);
// "druml-tool TOOL: 'FILE' is a directory, not a file" (or "is not a regular file"); returns 1.
int ToolNotAFile(const char* tool, const char* file);
// The data root for a command: --data when given (data not null), else for a host file the
// folder ToolDataDirOfHostFile names, else DefaultDataDir(). False (with a message) when the
// directory does not exist.
bool UseToolDataFor(const char* tool, const char* data, const char* file, ToolFileKind kind);
// FILE opened for reading as its kind says; nullptr when it cannot be opened (the loaders then
// report it as the show does).
std::FILE* OpenToolFile(const char* file, ToolFileKind kind);
// The PC powered on, the pool and the 320 x 200 x 8 screen set up, spans aimed at RenderBuffer.
void PrepareToolDisplay();
