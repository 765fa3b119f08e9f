// druml-tool picture FILE [--out OUT.png] [--data DIR]: the demo's picture loader on a file.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_options.h"
#include "host/png_file.h"
#include "picture/picture.h"
#include "platform/fatal.h"

namespace {

// 4096 x 4096 pixels: enough for any picture the show could use, in any shape (65,535 x 1).
constexpr uint64_t kMostPixels = 16777216;

}  // namespace

int ToolPicture(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("picture");
    ToolArgs args;
    if (const int status = ReadToolArgs(command, argc, argv, args); status >= 0) {
        return status;
    }
    const char* file = args.file;
    const char* out = args.Value("--out");
    if (file == nullptr) {
        return ToolArgumentMissing(command, "FILE");
    }
    const ToolFileKind kind = KindOfToolFile(file);
    if (kind == ToolFileKind::NotAFile) {
        return ToolNotAFile("picture", file);
    }
    if (!UseToolDataFor("picture", args.Value("--data"), file, kind)) {
        return 2;
    }

    // First the header alone, for the size; then the whole picture into a buffer that size.
    std::FILE* input = OpenToolFile(file, kind);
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
