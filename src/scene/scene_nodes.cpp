// Scene records: allocation, the node and hierarchy lists, and the lookups by name.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/fatal.h"
#include "scene/chunks.h"
#include "scene/scene_loader.h"

static KeyParams LoaderKeyParams;

SceneLoaderContext SceneLoader = {nullptr, nullptr, nullptr,          nullptr, nullptr, 0,
                                  0,       {},      &LoaderKeyParams, 0,       0,       0};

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
    BeginSceneBuild(nullptr);
}

void BeginSceneBuild(Scene* scene) {
    SceneLoader.scene = scene;
    SceneLoader.nodeTail = nullptr;
    SceneLoader.hierarchyTail = nullptr;
    SceneLoader.material = nullptr;
    // Nothing of an earlier scene may be written into by this scene's chunks.
    SceneLoader.object = nullptr;
    SceneLoader.objectType = NODE_MESH;
    SceneLoader.depth = 0;
    ++SceneLoader.build;
    ResetSceneIndex();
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

const char* ObjectName(uint16_t type, const void* object) {
    switch (type) {
        case NODE_MESH:
            return static_cast<const MeshObject*>(object)->name;
        case NODE_CAMERA:
            return static_cast<const Camera*>(object)->name;
        case NODE_LIGHT:
            return static_cast<const Light*>(object)->name;
        default:
            return nullptr;
    }
}

// The look-ups of the scene being built, kept up to date as nodes are added, so that loading
// stays linear in the number of nodes. Each answers exactly as a walk of the lists from their
// heads would. Numbers count nodes in list order.
struct NodeNumberEntry {
    HierarchyNode* first;   // the first node with this number
    HierarchyNode* newest;  // the last one so far
    uint32_t newestNumber;
    // The last node added as a child of the nodes with this number, and when.
    HierarchyNode* lastChild;
    uint32_t lastChildNumber;
};

// The build the look-ups were made for; none when IndexBuilt is false.
static bool IndexBuilt = false;
static uint64_t IndexedBuild = 0;
static std::vector<SceneNode*> IndexNodes;
static std::unordered_map<const void*, uint32_t> IndexNodeOfObject;
// Names with letters A to Z folded to lower case -> the nodes of that name, first first.
static std::unordered_map<std::string, std::set<uint32_t>> IndexNames;
static std::vector<HierarchyNode*> IndexHierarchy;
static std::unordered_map<uint16_t, NodeNumberEntry> IndexNodeNumbers;

static std::string FoldedName(const char* name) {
    std::string folded(name);
    for (char& c : folded) {
        c = AsciiLower(c);
    }
    return folded;
}

static void IndexNode(SceneNode* node) {
    const uint32_t number = static_cast<uint32_t>(IndexNodes.size());
    IndexNodes.push_back(node);
    IndexNodeOfObject.emplace(node->object, number);
    if (const char* name = ObjectName(node->type, node->object)) {
        IndexNames[FoldedName(name)].insert(number);
    }
}

static void IndexHierarchyNode(HierarchyNode* node) {
    const uint32_t number = static_cast<uint32_t>(IndexHierarchy.size());
    IndexHierarchy.push_back(node);
    NodeNumberEntry& entry = IndexNodeNumbers[node->nodeId];
    if (!entry.first) {
        entry.first = node;
    }
    entry.newest = node;
    entry.newestNumber = number;
}

void ResetSceneIndex() {
    IndexBuilt = false;
    IndexNodes = {};
    IndexNodeOfObject = {};
    IndexNames = {};
    IndexHierarchy = {};
    IndexNodeNumbers = {};
}

// The index of the scene being built; made from its lists when there is none for this build.
static void UseSceneIndex() {
    if (IndexBuilt && IndexedBuild == SceneLoader.build) {
        return;
    }
    ResetSceneIndex();
    IndexBuilt = true;
    IndexedBuild = SceneLoader.build;
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        IndexNode(node);
    }
    for (HierarchyNode* node = SceneLoader.scene->hierarchy; node; node = node->next) {
        IndexHierarchyNode(node);
    }
}

void AddNode(uint16_t type, void* object) {
    UseSceneIndex();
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
    IndexNode(node);
}

void SetObjectName(uint16_t type, void* object, char* name) {
    UseSceneIndex();
    auto found = IndexNodeOfObject.find(object);
    if (found != IndexNodeOfObject.end()) {
        if (const char* old = ObjectName(type, object)) {
            auto entry = IndexNames.find(FoldedName(old));
            if (entry != IndexNames.end()) {
                entry->second.erase(found->second);
                if (entry->second.empty()) {
                    IndexNames.erase(entry);
                }
            }
        }
        if (name) {
            IndexNames[FoldedName(name)].insert(found->second);
        }
    }
    switch (type) {
        case NODE_MESH:
            static_cast<MeshObject*>(object)->name = name;
            break;
        case NODE_CAMERA:
            static_cast<Camera*>(object)->name = name;
            break;
        case NODE_LIGHT:
            static_cast<Light*>(object)->name = name;
            break;
        default:
            break;
    }
}

// A new child goes in front of the child list of every node with its parent's number, in list
// order, so its next sibling is the former first child of the last of them, and every one of
// them ends with the latest such child first. The first children are therefore set once, by
// LinkHierarchy; the next sibling is known at once.
void AddHierarchyNode(uint16_t kind, uint16_t nodeId, int16_t parentNodeId, void* tracks,
                      void* object) {
    UseSceneIndex();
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
    const uint32_t number = static_cast<uint32_t>(IndexHierarchy.size());
    // Signed against unsigned as integers: stored parents 0x8000 to 0xFFFE match nothing. The
    // node is indexed after this, so it is never its own parent.
    if (parentNodeId >= 0) {
        auto parents = IndexNodeNumbers.find(static_cast<uint16_t>(parentNodeId));
        if (parents != IndexNodeNumbers.end()) {
            NodeNumberEntry& entry = parents->second;
            node->nextSibling = (entry.lastChild && entry.lastChildNumber > entry.newestNumber)
                                    ? entry.lastChild
                                    : entry.newest->firstChild;
            entry.lastChild = node;
            entry.lastChildNumber = number;
        }
    }
    IndexHierarchyNode(node);
}

void LinkHierarchy() {
    UseSceneIndex();
    for (uint32_t number = 0; number < IndexHierarchy.size(); ++number) {
        HierarchyNode* node = IndexHierarchy[number];
        const NodeNumberEntry& entry = IndexNodeNumbers[node->nodeId];
        if (entry.lastChild && entry.lastChildNumber > number) {
            node->firstChild = entry.lastChild;
        }
    }
}

HierarchyNode* FindHierarchyNode(uint16_t nodeId) {
    UseSceneIndex();
    auto found = IndexNodeNumbers.find(nodeId);
    return found != IndexNodeNumbers.end() ? found->second.first : nullptr;
}

SceneNode* FindNamedNode(const char* name) {
    UseSceneIndex();
    auto found = IndexNames.find(FoldedName(name));
    return found != IndexNames.end() ? IndexNodes[*found->second.begin()] : nullptr;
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
