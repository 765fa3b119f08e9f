#include <cstdio>

#include "app/tool_commands.h"

int ToolPicture(int, char**) {
    std::fputs("druml-tool picture: not built yet\n", stderr);
    return 1;
}
