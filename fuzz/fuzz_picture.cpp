// The picture loader over arbitrary bytes: GIF first, then PCX, into a texture-sized buffer.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "picture/picture.h"
#include "platform/fatal.h"

namespace {

struct FatalLeave {};

void LeaveOnFatal(const char*) {
    throw FatalLeave{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    SetFatalErrorHook(LeaveOnFatal);
    static std::vector<uint8_t> destination(65536);
    // The first byte picks the destination size, so short buffers and the interlace mapping
    // near their end are covered too.
    const uint32_t sizes[4] = {65536, 64000, 1, 4097};
    const uint32_t destinationSize = sizes[data[0] & 3];
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    try {
        uint32_t width = 0;
        uint32_t height = 0;
        LoadPictureFromFile(file, "fuzz", nullptr, 0, 0, &width, &height);
        std::rewind(file);
        LoadPictureFromFile(file, "fuzz", destination.data(), destinationSize,
                            static_cast<uint8_t>(data[0] & 4), &width, &height);
    } catch (const FatalLeave&) {
    }
    std::fclose(file);
    return 0;
}
