// Loading fixture bytes in-process: fatal errors become exceptions carrying the message.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "scene/scene_loader.h"
#include "tests/support/tds_fixture.h"

// Feeds a byte vector to the real scene loader through an in-memory stream and gives tests lookups
// into the resulting lists. While LoadBytes runs, a hook turns a fatal error into this exception,
// so a test can catch it and read the message. The hook and the load options are global, so
// LoadBytes sets them before the load and resets them afterwards.
struct SceneFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void ThrowSceneFatal(const char* message) {
    throw SceneFatal(message);
}

// Loads bytes as a scene file, textures off unless asked for.
inline Scene* LoadBytes(const std::vector<uint8_t>& bytes, bool textures = false,
                        bool requireCamera = true) {
    // fmemopen may refuse a size of zero, so empty input gets a one-byte buffer; reading that byte
    // leaves the loader nothing but end of file.
    static uint8_t nothing = 0;
    std::FILE* file = bytes.empty()
                          ? fmemopen(&nothing, 1, "rb")
                          : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty()) {
        std::fgetc(file);  // an empty stream: positioned at its end
    }
    SetFatalErrorHook(ThrowSceneFatal);
    SceneLoadOptions.bindTextures = textures;
    SceneLoadOptions.requireCamera = requireCamera;
    Scene* scene = nullptr;
    try {
        scene = LoadSceneFromFile(file, 9);
    } catch (...) {
        // The failure path undoes the same state as the normal one, so a load that is expected to
        // fail cannot leave its hook or options to the next test.
        std::fclose(file);
        SetFatalErrorHook(nullptr);
        SceneLoadOptions = {true, true};
        throw;
    }
    std::fclose(file);
    SetFatalErrorHook(nullptr);
    SceneLoadOptions = {true, true};
    return scene;
}

inline std::vector<SceneNode*> NodesOf(const Scene* scene, uint16_t type) {
    std::vector<SceneNode*> out;
    for (SceneNode* n = scene->nodes; n; n = n->next) {
        if (n->type == type) {
            out.push_back(n);
        }
    }
    return out;
}

inline MeshObject* MeshNamed(const Scene* scene, const std::string& name) {
    for (SceneNode* n = scene->nodes; n; n = n->next) {
        if (n->type == NODE_MESH) {
            MeshObject* m = static_cast<MeshObject*>(n->object);
            // Nameless meshes are skipped, since comparing a std::string with a null pointer is
            // undefined.
            if (m->name && name == m->name) {
                return m;
            }
        }
    }
    return nullptr;
}

inline HierarchyNode* HierarchyOf(const Scene* scene, const void* object, uint16_t kind) {
    for (HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        if (h->object == object && h->kind == kind) {
            return h;
        }
    }
    return nullptr;
}
