#include <cstdio>

#include "app/tool_commands.h"

int ToolScene(int, char**) {
    std::fputs("druml-tool scene: not built yet\n", stderr);
    return 1;
}
