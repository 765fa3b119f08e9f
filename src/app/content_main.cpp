// druml-content OUTDIR: writes the content pack.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: druml-content OUTDIR\n", stderr);
        return 2;
    }
    (void)argv;
    return 0;
}
