// What the druml-tool commands share: where the data lives and the simulated PC as the show
// leaves it before loading.
#pragma once
#include <cstdint>
#include <string>

// The flare size every scene of the show is loaded with.
constexpr uint16_t kToolFlareSize = 9;

// The data directory of a scene file on the host: the one above scenes/ when the file lies in a
// folder of that name (any case), else the file's own.
std::string ToolDataDirOfHostFile(const std::string& file);
// The data directory when none is given: the current one when it holds the show's scenes, else
// the content pack built with the program.
std::string ToolDefaultDataDir();
// Makes dir the data root; false (with a message naming the tool) when it is no directory.
bool UseToolDataDir(const std::string& dir, const char* tool);
// The PC powered on, the pool and the 320 x 200 x 8 screen set up, spans aimed at RenderBuffer.
void PrepareToolDisplay();
