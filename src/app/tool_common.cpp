/*
 * Works out where the show's files are and brings up the simulated PC for the tool commands. A
 * command picks a directory, passes it to UseToolDataDir to make it the data root, and then calls
 * PrepareToolDisplay before it loads a scene.
 */
#include "app/tool_common.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "display/display.h"
#include "display/vbe.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/pc.h"

#ifndef DRUML_DEFAULT_PACK
#define DRUML_DEFAULT_PACK "."
#endif

namespace {

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsScenesFolder(const std::string& dir) {
    const size_t slash = dir.find_last_of('/');
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return SameIgnoringCase(last, "scenes");
}

}  // namespace

// For data/Scenes/bah.3ds the parent is data/Scenes, a scenes folder, so the result is data. For a
// bare bah.3ds it is ".".
std::string ToolDataDirOfHostFile(const std::string& file) {
    const std::string dir = ParentOf(file);
    return IsScenesFolder(dir) ? ParentOf(dir) : dir;
}

std::string ToolDefaultDataDir() {
    // The probe moves the global data root, so callers must still pass the result to
    // UseToolDataDir.
    SetDataRoot(".");
    if (std::FILE* probe = DosOpenFile("scenes\\cred.3ds", "rb")) {
        std::fclose(probe);
        return ".";
    }
    return DRUML_DEFAULT_PACK;
}

bool UseToolDataDir(const std::string& dir, const char* tool) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "druml-tool %s: data directory '%s' does not exist\n", tool,
                     dir.c_str());
        return false;
    }
    SetDataRoot(dir);
    return true;
}

void PrepareToolDisplay() {
    PcPowerOn("vbe2");
    InitAlignedPool();
    InitDisplay();
    SetScreenMode(320, 200, 8);
    SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
}
