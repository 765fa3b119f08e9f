/*
 * Finds where a command's data lives and sets up the simulated screen. A command classifies its
 * FILE with KindOfToolFile, passes that kind to UseToolDataFor to set the data root, and opens the
 * file with OpenToolFile. The root is process-wide state, so it has to be set before paths inside
 * the data directory are looked up.
 */
#include "app/tool_common.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "app/data_dir.h"
#include "display/display.h"
#include "display/vbe.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/pc.h"

namespace {

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // A slash at index 0 is the root itself; substr(0, 0) would give an empty path.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsScenesFolder(const std::string& dir) {
    const size_t slash = dir.find_last_of('/');
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return SameIgnoringCase(last, "scenes");
}

}  // namespace

std::string ToolDataDirOfHostFile(const std::string& file) {
    const std::string dir = ParentOf(file);
    // "/d/Scenes/bah.3ds" gives "/d", "scenes/bah.3ds" gives ".", and "/d/bah.3ds" gives "/d".
    return IsScenesFolder(dir) ? ParentOf(dir) : dir;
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

ToolFileKind KindOfToolFile(const char* file) {
    struct stat st;
    // Every stat failure counts as InData, so a mistyped host path is only reported when it is
    // opened there.
    if (::stat(file, &st) != 0) {
        return ToolFileKind::InData;
    }
    return S_ISREG(st.st_mode) ? ToolFileKind::Host : ToolFileKind::NotAFile;
}

int ToolNotAFile(const char* tool, const char* file) {
    struct stat st;
    const bool directory = ::stat(file, &st) == 0 && S_ISDIR(st.st_mode);
    std::fprintf(stderr, "druml-tool %s: '%s' %s\n", tool, file,
                 directory ? "is a directory, not a file" : "is not a regular file");
    return 1;
}

bool UseToolDataFor(const char* tool, const char* data, const char* file, ToolFileKind kind) {
    if (data != nullptr) {
        return UseToolDataDir(data, tool);
    }
    if (file != nullptr && kind == ToolFileKind::Host) {
        return UseToolDataDir(ToolDataDirOfHostFile(file), tool);
    }
    return UseToolDataDir(DefaultDataDir(), tool);
}

std::FILE* OpenToolFile(const char* file, ToolFileKind kind) {
    return kind == ToolFileKind::Host ? std::fopen(file, "rb") : DosOpenFile(file, "rb");
}

void PrepareToolDisplay() {
    PcPowerOn("vbe2");
    InitAlignedPool();
    InitDisplay();
    SetScreenMode(320, 200, 8);
    // Comes last because it reads the screen size and RenderBuffer as they stand once the mode is
    // set.
    SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
}
