// The scenes' animated records as loaded. Animation moves the records themselves on (track
// cursors, hide toggles, composed matrices), and a scene's next activation starts from where
// its last one left them; a replay of the running order (a seek) puts them back first, so each
// scene starts again as it did the first time.
#include <cstring>
#include <type_traits>
#include <vector>

#include "driver/driver.h"

namespace {

struct KeptRecord {
    void* record;
    std::vector<unsigned char> bytes;
};

std::vector<KeptRecord> Kept;

template <typename T>
void Keep(T* record) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (record != nullptr) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record);
        Kept.push_back({record, std::vector<unsigned char>(bytes, bytes + sizeof(T))});
    }
}

template <typename T>
void KeepTracks(const T* tracks) {
    if (tracks == nullptr) {
        return;
    }
    for (Track* const* t = reinterpret_cast<Track* const*>(tracks);
         t < reinterpret_cast<Track* const*>(tracks + 1); ++t) {
        Keep(*t);
    }
}

void KeepObject(const SceneNode& node) {
    switch (node.type) {
        case NODE_MESH:
            Keep(static_cast<MeshObject*>(node.object));
            break;
        case NODE_CAMERA:
            Keep(static_cast<Camera*>(node.object));
            break;
        case NODE_LIGHT:
            Keep(static_cast<Light*>(node.object));
            break;
        default:
            break;
    }
}

void KeepTracksOf(const HierarchyNode& node) {
    switch (node.kind) {
        case HIER_OBJECT:
            KeepTracks(static_cast<const ObjectTracks*>(node.tracks));
            break;
        case HIER_CAMERA:
            KeepTracks(static_cast<const CameraTracks*>(node.tracks));
            break;
        case HIER_TARGET:
        case HIER_LIGHT:
            KeepTracks(static_cast<const PointTracks*>(node.tracks));
            break;
        default:
            break;
    }
}

}  // namespace

void KeepScenesAsLoaded(Scene* const* scenes, size_t count) {
    Kept.clear();
    for (size_t i = 0; i < count; ++i) {
        for (const SceneNode* node = scenes[i]->nodes; node; node = node->next) {
            KeepObject(*node);
        }
        for (const HierarchyNode* node = scenes[i]->hierarchy; node; node = node->next) {
            KeepTracksOf(*node);
        }
    }
}

void RewindScenes() {
    for (const KeptRecord& kept : Kept) {
        std::memcpy(kept.record, kept.bytes.data(), kept.bytes.size());
    }
}
