#include <cstdio>

#include "app/tool_commands.h"

int ToolBench(int, char**) {
    std::fputs("druml-tool bench: not built yet\n", stderr);
    return 1;
}
