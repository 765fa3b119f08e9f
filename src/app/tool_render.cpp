// druml-tool render FILE --frame F --out OUT.png [--data DIR]: one frame of a scene, drawn by
// the demo's own renderer on the simulated PC, written as an indexed PNG.
#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/tool_commands.h"
#include "display/display.h"
#include "display/vbe.h"
#include "host/png_file.h"
#include "platform/files.h"
#include "platform/pc.h"
#include "render/collect.h"
#include "render/draw.h"
#include "render/render.h"
#include "scene/scene_loader.h"

#ifndef DRUML_DEFAULT_PACK
#define DRUML_DEFAULT_PACK "."
#endif

namespace {

constexpr const char* kRenderUsage =
    "usage: druml-tool render FILE --frame F --out OUT.png [--data DIR]\n"
    "  FILE        a scene file on the host, or a path such as scenes\\bah.3ds inside the\n"
    "              data directory\n"
    "  --data DIR  where the scenes and TEXTURES\\ are looked up (default for a host file:\n"
    "              the directory above scenes/ when FILE lies in a folder named scenes, else\n"
    "              FILE's own directory; otherwise the current directory when it holds the\n"
    "              show's files, else the content pack built with the program)\n"
    "  --frame F   the frame to draw; the animation is stepped up to it from the first frame\n";
// The flare size every scene of the show is loaded with.
constexpr uint16_t kShowFlareSize = 9;
// Frames are 16-bit numbers; anything far beyond them would only make the tool step for ages.
constexpr double kFrameLimit = 1000000.0;

bool IsHostFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory that holds a host scene file's textures when --data is not given: the one
// above scenes/ when the file lies in a folder of that name, else the file's own.
std::string DataDirOfHostFile(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const size_t dirSlash = dir.find_last_of('/');
    std::string last = dirSlash == std::string::npos ? dir : dir.substr(dirSlash + 1);
    for (char& c : last) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    if (last != "scenes") {
        return dir;
    }
    return dirSlash == std::string::npos ? "." : (dirSlash == 0 ? "/" : dir.substr(0, dirSlash));
}

}  // namespace

// Shared with druml-tool bench. The data directory when none is given: the current one when
// it holds the show's scenes, else the content pack built with the program.
std::string ToolDefaultDataDir() {
    SetDataRoot(".");
    if (std::FILE* probe = DosOpenFile("scenes\\cred.3ds", "rb")) {
        std::fclose(probe);
        return ".";
    }
    return DRUML_DEFAULT_PACK;
}

// Shared with druml-tool bench: the data root, when it is a directory.
bool UseToolDataDir(const std::string& dir, const char* tool) {
    if (!IsDirectory(dir)) {
        std::fprintf(stderr, "druml-tool %s: data directory '%s' does not exist\n", tool,
                     dir.c_str());
        return false;
    }
    SetDataRoot(dir);
    return true;
}

// Shared with druml-tool bench: the simulated PC as the show leaves it before loading.
void PrepareToolDisplay() {
    PcPowerOn("vbe2");
    InitAlignedPool();
    InitDisplay();
    SetScreenMode(320, 200, 8);
    SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
}

int ToolRender(int argc, char** argv) {
    const char* file = nullptr;
    const char* out = nullptr;
    const char* data = nullptr;
    const char* frameText = nullptr;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kRenderUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--frame") == 0 && hasValue && frameText == nullptr) {
            frameText = argv[++i];
        } else if (std::strcmp(arg, "--out") == 0 && hasValue && out == nullptr) {
            out = argv[++i];
        } else if (std::strcmp(arg, "--data") == 0 && hasValue && data == nullptr) {
            data = argv[++i];
        } else if (arg[0] != '-' && file == nullptr) {
            file = arg;
        } else {
            std::fprintf(stderr, "druml-tool render: unexpected argument '%s'\n", arg);
            std::fputs(kRenderUsage, stderr);
            return 2;
        }
    }
    if (file == nullptr || out == nullptr || frameText == nullptr) {
        std::fputs(kRenderUsage, stderr);
        return 2;
    }
    char* end = nullptr;
    errno = 0;
    const double frame = std::strtod(frameText, &end);
    if (end == frameText || *end != '\0' || errno != 0 || !std::isfinite(frame) ||
        std::fabs(frame) > kFrameLimit) {
        std::fprintf(stderr, "druml-tool render: --frame needs a frame number, not '%s'\n",
                     frameText);
        return 2;
    }
    const bool hostFile = IsHostFile(file);
    const std::string root =
        data != nullptr ? data : (hostFile ? DataDirOfHostFile(file) : ToolDefaultDataDir());
    if (!UseToolDataDir(root, "render")) {
        return 2;
    }

    PrepareToolDisplay();
    Scene* scene = nullptr;
    if (hostFile) {
        std::FILE* input = std::fopen(file, "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "druml-tool render: cannot open %s\n", file);
            return 1;
        }
        scene = LoadSceneFromFile(input, file, kShowFlareSize);
        std::fclose(input);
    } else {
        scene = LoadScene(file, kShowFlareSize);  // a path inside the data directory
    }
    if (scene == nullptr || scene->camera == nullptr) {
        std::fprintf(stderr, "druml-tool render: %s has no camera to draw from\n", file);
        return 1;
    }

    // Step the animation as a show drawing one frame per animation frame would, so that the
    // incremental track cursors arrive where they would in the show.
    ActivateScene(scene);
    const float target = static_cast<float>(frame);
    for (double t = scene->firstFrame; t < target; t += 1.0) {
        FrameTime = static_cast<float>(t);
        UpdateScene();
    }
    FrameTime = target;
    UpdateScene();
    CollectFaces();
    ClearFrame(RenderBuffer);
    DrawScene();

    if (!WriteIndexedPng(out, ScreenWidth, ScreenHeight, ScreenWidth * BytesPerPixel, RenderBuffer,
                         scene->palette)) {
        std::fprintf(stderr, "druml-tool render: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
