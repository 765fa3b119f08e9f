// Scene records: allocation, the node and hierarchy lists, and the lookups by name.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/fatal.h"
#include "scene/chunks.h"
#include "scene/scene_loader.h"

static KeyParams LoaderKeyParams;

SceneLoaderContext SceneLoader = {nullptr, nullptr, nullptr,          nullptr, nullptr, 0,
                                  0,       {},      &LoaderKeyParams, 0,       0};

SceneLoadOptionsState SceneLoadOptions = {true, true};

// Every block is chained to the one before, so all scene memory stays reachable until the
// process ends (nothing is freed, and leak checkers see nothing lost).
struct SceneBlock {
    SceneBlock* previous;
    std::max_align_t pad;
};
static SceneBlock* LastSceneBlock = nullptr;

static const char kOutOfMemory[] = "Not enough memory for the scene.";

void SceneOutOfMemory() {
    FatalError(kOutOfMemory);
}

void* SceneAlloc(std::size_t size) {
    void* raw = std::calloc(1, offsetof(SceneBlock, pad) + (size ? size : 1));
    if (!raw) {
        SceneOutOfMemory();
    }
    SceneBlock* block = static_cast<SceneBlock*>(raw);
    block->previous = LastSceneBlock;
    LastSceneBlock = block;
    return reinterpret_cast<char*>(raw) + offsetof(SceneBlock, pad);
}

// Tracks are chained too: their key arrays come from TrackInit (new[]), not from SceneAlloc.
struct TrackBlock {
    Track track;
    TrackBlock* previous;
};
static TrackBlock* LastTrackBlock = nullptr;

Track* SceneNewTrack() {
    TrackBlock* block = SceneNew<TrackBlock>();
    block->previous = LastTrackBlock;
    LastTrackBlock = block;
    return &block->track;
}

void SceneReleaseAll() {
    for (TrackBlock* t = LastTrackBlock; t; t = t->previous) {
        delete[] t->track.keys;
    }
    LastTrackBlock = nullptr;
    while (LastSceneBlock) {
        SceneBlock* previous = LastSceneBlock->previous;
        std::free(LastSceneBlock);
        LastSceneBlock = previous;
    }
    SceneLoader.scene = nullptr;
    SceneLoader.object = nullptr;
    SceneLoader.material = nullptr;
    SceneLoader.nodeTail = nullptr;
    SceneLoader.hierarchyTail = nullptr;
}

char* SceneCopyName(const char* name) {
    std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(SceneAlloc(length + 1));
    std::memcpy(copy, name, length);
    return copy;
}

struct NameMarker {
    const char* text;
    uint16_t flags;
};

// Case-sensitive substrings of an object's name and the render flags they add.
static const NameMarker NameMarkers[] = {
    {"prs", RENDER_PERSPECTIVE}, {"PRS", RENDER_PERSPECTIVE}, {"env", RENDER_ENVMAP},
    {"ENV", RENDER_ENVMAP},      {"cul", RENDER_TWO_SIDED},   {"CUL", RENDER_TWO_SIDED},
    {"spc", RENDER_SPC},         {"sp2", RENDER_SP2},         {"SP2", RENDER_SP2},
};

uint16_t RenderFlagsFromName(const char* name) {
    uint16_t flags = 0;
    for (const NameMarker& marker : NameMarkers) {
        if (std::strstr(name, marker.text)) {
            flags |= marker.flags;
        }
    }
    if (!(flags & RENDER_PERSPECTIVE)) {
        flags |= RENDER_AFFINE;
    }
    return flags;
}

void AddNode(uint16_t type, void* object) {
    SceneNode* node = SceneNew<SceneNode>();
    node->type = type;
    node->object = object;
    node->prev = SceneLoader.nodeTail;
    if (SceneLoader.nodeTail) {
        SceneLoader.nodeTail->next = node;
    } else {
        SceneLoader.scene->nodes = node;
    }
    SceneLoader.nodeTail = node;
}

void AddHierarchyNode(uint16_t kind, uint16_t nodeId, int16_t parentNodeId, void* tracks,
                      void* object) {
    HierarchyNode* node = SceneNew<HierarchyNode>();
    node->kind = kind;
    node->nodeId = nodeId;
    node->tracks = tracks;
    node->object = object;
    node->prev = SceneLoader.hierarchyTail;
    if (SceneLoader.hierarchyTail) {
        SceneLoader.hierarchyTail->next = node;
    } else {
        SceneLoader.scene->hierarchy = node;
    }
    SceneLoader.hierarchyTail = node;
    if (parentNodeId == -1) {
        return;
    }
    // Signed against unsigned as integers: stored parents 0x8000 to 0xFFFE match nothing.
    for (HierarchyNode* parent = SceneLoader.scene->hierarchy; parent; parent = parent->next) {
        if (static_cast<int32_t>(parent->nodeId) == static_cast<int32_t>(parentNodeId) &&
            parent != node) {
            node->nextSibling = parent->firstChild;
            parent->firstChild = node;
        }
    }
}

static const char* ObjectName(const SceneNode* node) {
    switch (node->type) {
        case NODE_MESH:
            return static_cast<const MeshObject*>(node->object)->name;
        case NODE_CAMERA:
            return static_cast<const Camera*>(node->object)->name;
        case NODE_LIGHT:
            return static_cast<const Light*>(node->object)->name;
        default:
            return nullptr;
    }
}

SceneNode* FindNamedNode(const char* name) {
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        const char* objectName = ObjectName(node);
        if (objectName && SameIgnoringCase(objectName, name)) {
            return node;
        }
    }
    return nullptr;
}

Camera* FindCamera() {
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        if (node->type == NODE_CAMERA) {
            return static_cast<Camera*>(node->object);
        }
    }
    return nullptr;
}

Material* FindMaterial(const char* name) {
    Material* first = SceneLoader.scene->materials;
    if (name) {
        for (Material* material = first; material; material = material->next) {
            if (material->name && std::strcmp(material->name, name) == 0) {
                return material;
            }
        }
    }
    return first;
}
