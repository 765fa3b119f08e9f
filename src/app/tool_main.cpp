// druml-tool: the demo's own loaders and renderer, one command at a time.
#include <cstdio>
#include <cstring>

#include "app/tool_commands.h"
#include "app/tool_options.h"

int main(int argc, char** argv) {
    // Without a command the overview is an error, on stderr with status 2; when asked for by
    // --help it is the result, on stdout with status 0.
    if (argc < 2) {
        std::fputs(ToolOverview().c_str(), stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        std::fputs(ToolOverview().c_str(), stdout);
        return 0;
    }
    if (std::strcmp(command, "picture") == 0) {
        // Skips the program and command names: for "druml-tool picture a.gif" argc is 3, so the
        // command gets one argument, with argv[0] being "a.gif".
        return ToolPicture(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "scene") == 0) {
        return ToolScene(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "render") == 0) {
        return ToolRender(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "bench") == 0) {
        return ToolBench(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "sheet") == 0) {
        return ToolSheet(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "verify") == 0) {
        return ToolVerify(argc - 2, argv + 2);
    }
    // A command listed in ToolCommands but not compared above ends here.
    std::fprintf(stderr, "druml-tool: unknown command '%s'\n", command);
    std::fputs(ToolOverview().c_str(), stderr);
    return 2;
}
