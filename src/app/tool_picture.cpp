// druml-tool picture FILE [--out OUT.png]: the demo's picture loader on a host file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tool_commands.h"
#include "host/png_file.h"
#include "picture/picture.h"
#include "platform/fatal.h"

namespace {

constexpr const char* kPictureUsage = "usage: druml-tool picture FILE [--out OUT.png]\n";
// 4096 x 4096 pixels: enough for any picture the show could use, in any shape (65,535 x 1).
constexpr uint64_t kMostPixels = 16777216;

}  // namespace

int ToolPicture(int argc, char** argv) {
    const char* file = nullptr;
    const char* out = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kPictureUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc && out == nullptr) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && file == nullptr) {
            file = argv[i];
        } else {
            std::fprintf(stderr, "druml-tool picture: unexpected argument '%s'\n", argv[i]);
            std::fputs(kPictureUsage, stderr);
            return 2;
        }
    }
    if (file == nullptr) {
        std::fputs(kPictureUsage, stderr);
        return 2;
    }

    // First the header alone, for the size; then the whole picture into a buffer that size.
    std::FILE* input = std::fopen(file, "rb");
    uint32_t width = 0;
    uint32_t height = 0;
    LoadPictureFromFile(input, file, nullptr, 0, 0, &width, &height);
    if (static_cast<uint64_t>(width) * height > kMostPixels) {
        const std::string message = "picture too large to decode (" + std::to_string(width) +
                                    " x " + std::to_string(height) + ", at most " +
                                    std::to_string(kMostPixels) + " pixels), file : " + file;
        FatalError(message.c_str());
    }
    // One spare byte: an empty picture still gets a destination, so its data is checked as the
    // demo checks it (a null destination would only read the header).
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height + 1);
    std::rewind(input);
    LoadPictureFromFile(input, file, pixels.data(), static_cast<uint32_t>(pixels.size() - 1), 0,
                        &width, &height);
    std::fclose(input);
    std::printf("%u %u\n", width, height);
    std::fflush(stdout);

    if (out != nullptr) {
        if (width == 0 || height == 0) {
            const std::string message =
                std::string("picture has no pixels to write, file : ") + file;
            FatalError(message.c_str());
        }
        if (!WriteIndexedPng(out, width, height, width, pixels.data(), PicturePalette)) {
            std::fprintf(stderr, "druml-tool picture: cannot write %s\n", out);
            return 1;
        }
    }
    return 0;
}
