// druml-tool render FILE --frame F --out OUT.png [--data DIR]: one frame of a scene, drawn by
// the demo's own renderer on the simulated PC, written as an indexed PNG.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_frame.h"
#include "app/tool_options.h"
#include "display/display.h"
#include "host/png_file.h"
#include "render/frame.h"
#include "scene/scene_loader.h"

// Works in three stages: checks the arguments, loads the scene onto the prepared display, then
// walks the animation up to the frame and draws it into RenderBuffer, which becomes the PNG.
// Arguments it cannot use are turned down before the display is set up. A scene without a camera,
// or a PNG that cannot be written, ends with 1.
int ToolRender(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("render");
    ToolArgs args;
    if (const int status = ReadToolArgs(command, argc, argv, args); status >= 0) {
        return status;
    }
    const char* file = args.file;
    const char* out = args.Value("--out");
    const char* frameText = args.Value("--frame");
    // Names one missing argument at a time, in the order FILE, --out, --frame.
    if (file == nullptr || out == nullptr || frameText == nullptr) {
        return ToolArgumentMissing(command, file == nullptr  ? "FILE"
                                            : out == nullptr ? "--out OUT.png"
                                                             : "--frame F");
    }
    double frame = 0;
    if (!ParseToolFrame(frameText, "render", frame)) {
        return 2;
    }
    const ToolFileKind kind = KindOfToolFile(file);
    if (kind == ToolFileKind::NotAFile) {
        return ToolNotAFile("render", file);
    }
    if (!UseToolDataFor("render", args.Value("--data"), file, kind)) {
        return 2;
    }

    PrepareToolDisplay();
    std::FILE* input = OpenToolFile(file, kind);
    if (input == nullptr) {
        SceneCantOpen(file);
    }
    Scene* scene = LoadSceneFromFile(input, kToolFlareSize);
    std::fclose(input);
    if (scene == nullptr || scene->camera == nullptr) {
        std::fprintf(stderr, "druml-tool render: %s has no camera to draw from\n", file);
        return 1;
    }

    // Tracks keep their cursors from one update to the next, so the animation is stepped towards
    // the frame before the draw. The null backdrop gives a cleared frame.
    StepSceneBefore(scene, frame);
    DrawSceneFrame(static_cast<float>(frame), nullptr);

    // The buffer holds palette indexes, which the scene's own palette turns into colours.
    if (!WriteIndexedPng(out, ScreenWidth, ScreenHeight, ScreenWidth * BytesPerPixel, RenderBuffer,
                         scene->palette)) {
        std::fprintf(stderr, "druml-tool render: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
