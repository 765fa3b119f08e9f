// Loading a 3DS file into a Scene.
#pragma once
#include <cstdint>
#include <cstdio>

#include "scene/scene_types.h"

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
};

extern SceneLoaderContext SceneLoader;

Scene* LoadScene(const char* fileName, uint16_t flareSize);

void AddNode(uint16_t type, void* object);
void AddHierarchyNode(uint16_t kind, uint16_t nodeId, int16_t parentNodeId, void* tracks,
                      void* object);
SceneNode* FindNamedNode(const char* name);
Camera* FindCamera();
Material* FindMaterial(const char* name);
