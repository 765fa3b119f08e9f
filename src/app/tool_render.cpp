#include <cstdio>

#include "app/tool_commands.h"

int ToolRender(int, char**) {
    std::fputs("druml-tool render: not built yet\n", stderr);
    return 1;
}
