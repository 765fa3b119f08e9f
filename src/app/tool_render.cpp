// druml-tool render FILE --frame F --out OUT.png [--data DIR]: one frame of a scene, drawn by
// the demo's own renderer on the simulated PC, written as an indexed PNG.
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/data_dir.h"
#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_frame.h"
#include "display/display.h"
#include "host/png_file.h"
#include "render/frame.h"
#include "scene/scene_loader.h"

namespace {

constexpr const char* kRenderUsage =
    "usage: druml-tool render FILE --frame F --out OUT.png [--data DIR]\n"
    "  FILE        a scene file on the host, or a path such as scenes\\bah.3ds inside the\n"
    "              data directory\n"
    "  --data DIR  where the scenes and TEXTURES\\ are looked up (default for a host file:\n"
    "              the directory above scenes/ when FILE lies in a folder named scenes, else\n"
    "              FILE's own directory; otherwise the current directory when it holds the\n"
    "              show's files, else the content pack built with the program)\n"
    "  --frame F   the frame to draw (0 to 65535); the animation is stepped up to it from the\n"
    "              first frame\n";

bool IsHostFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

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
    double frame = 0;
    if (!ParseToolFrame(frameText, "render", frame)) {
        return 2;
    }
    const bool hostFile = IsHostFile(file);
    const std::string root =
        data != nullptr ? data : (hostFile ? ToolDataDirOfHostFile(file) : DefaultDataDir());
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
        scene = LoadSceneFromFile(input, kToolFlareSize);
        std::fclose(input);
    } else {
        scene = LoadScene(file, kToolFlareSize);  // a path inside the data directory
    }
    if (scene == nullptr || scene->camera == nullptr) {
        std::fprintf(stderr, "druml-tool render: %s has no camera to draw from\n", file);
        return 1;
    }

    StepSceneBefore(scene, frame);
    DrawSceneFrame(static_cast<float>(frame), nullptr);

    if (!WriteIndexedPng(out, ScreenWidth, ScreenHeight, ScreenWidth * BytesPerPixel, RenderBuffer,
                         scene->palette)) {
        std::fprintf(stderr, "druml-tool render: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
