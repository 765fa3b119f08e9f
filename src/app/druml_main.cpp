// druml: the show.
#include <cstdio>

int main() {
    std::fputs("druml: not built yet\n", stderr);
    return 1;
}
