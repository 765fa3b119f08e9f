// druml-content OUTDIR: writes the content pack (same bytes every run).
#include <cstdio>
#include <cstring>
#include <string>

#include "content/pack.h"

namespace {

constexpr const char* kUsage = "usage: druml-content OUTDIR\n";
constexpr const char* kHelp =
    "Writes Druml's content pack under OUTDIR: music/try6.s3m, scenes/*.3ds and\n"
    "textures/*.gif. The same bytes are written on every run.\n";

}  // namespace

int main(int argc, char** argv) {
    // Help has to be tested first, because the check below refuses every argument that starts with
    // a dash.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Refusing a leading dash keeps a mistyped option from becoming a directory name; such a
    // directory can still be given as ./-name.
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    // Status 1 means the pack could not be written, 2 a wrong command line.
    if (!content::WritePack(argv[1], error)) {
        std::fprintf(stderr, "druml-content: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
