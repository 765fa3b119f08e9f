// LoadScene on arbitrary bytes: every walk must end, nothing may be read or written out of
// bounds, and a fatal error (no camera, say) is a clean way out.
#include <cstdint>
#include <cstdio>

#include "platform/fatal.h"
#include "scene/scene_loader.h"

namespace {

struct FatalExit {};

void ThrowOnFatal(const char*) {
    throw FatalExit{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    SetFatalErrorHook(ThrowOnFatal);
    SceneLoadOptions.bindTextures = false;
    SceneLoadOptions.requireCamera = false;
    std::FILE* file =
        size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(&empty, 1, "rb");
    if (!file) {
        return 0;
    }
    try {
        LoadSceneFromFile(file, 9);
    } catch (const FatalExit&) {
    }
    std::fclose(file);
    SceneReleaseAll();
    return 0;
}
