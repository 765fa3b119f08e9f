// Loading a 3DS file into a Scene.
#pragma once
#include <cstdint>
#include <cstdio>

#include "records/scene.h"

struct SceneLoaderContext {
    Scene* scene;
    void* object;
    Material* material;
    SceneNode* nodeTail;
    HierarchyNode* hierarchyTail;
    uint32_t objectCounter;
    uint16_t container;
    char name[128];
    KeyParams* keyParams;
    // The SceneNode type of `object` (NODE_MESH, NODE_CAMERA or NODE_LIGHT): the handlers that
    // write into it check it, so no chunk can write mesh data into a light or a camera.
    uint16_t objectType;
    // How deep the walk is nested at the moment.
    int depth;
    // Counts the builds begun (BeginSceneBuild): the loader's look-ups belong to one build, so
    // a new scene never inherits another's, wherever its record lies.
    uint64_t build;
};

extern SceneLoaderContext SceneLoader;

// Differences from the show that suit druml-tool; the show keeps the defaults.
struct SceneLoadOptionsState {
    bool bindTextures;   // false: no texture is loaded, faces keep no texture
    bool requireCamera;  // false: a scene without a camera loads with camera none
};
extern SceneLoadOptionsState SceneLoadOptions;

Scene* LoadScene(const char* fileName, uint16_t flareSize);
// LoadScene on a file that is already open (a host file, or a buffer through fmemopen); the
// file stays open. Its messages name no scene file (only LoadScene, which opens it, does).
Scene* LoadSceneFromFile(std::FILE* file, uint16_t flareSize);
// Frees every scene loaded so far and the tracks' keys. Only for programs that load scene after
// scene without showing them (the fuzzer); no scene may be active or used afterwards.
void SceneReleaseAll();
// The fatal error of a scene file that cannot be opened.
[[noreturn]] void SceneCantOpen(const char* fileName);

// Starts building `scene` (none: nothing is being built): empty lists to append to, no object
// or material being read, and look-ups of its own. LoadSceneFromFile begins with it; so does any
// program that builds a scene through AddNode and AddHierarchyNode itself.
void BeginSceneBuild(Scene* scene);
void AddNode(uint16_t type, void* object);
// Appends a node; the nodes whose number is parentNodeId take it as their first child when
// LinkHierarchy runs (the walk's end), which sets every first child at once.
void AddHierarchyNode(uint16_t kind, uint16_t nodeId, int16_t parentNodeId, void* tracks,
                      void* object);
void LinkHierarchy();
// The first hierarchy node with this number; none when no node has it.
HierarchyNode* FindHierarchyNode(uint16_t nodeId);
SceneNode* FindNamedNode(const char* name);
// The name of a node's object (mesh, camera or light); null for any other type.
const char* ObjectName(uint16_t type, const void* object);
Camera* FindCamera();
Material* FindMaterial(const char* name);
