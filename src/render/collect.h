// Visible-face collection and the radix depth sort.
#pragma once
#include <cstdint>

#include "records/scene.h"

constexpr uint32_t DEPTH_BIAS = 0x1000000;

extern Face** SortList;
extern Face** SortScratch;
extern uint32_t SortCount;
// Entries SortList and SortScratch hold (the active scene's faceCount once allocated).
extern uint32_t SortCapacity;
// The count tables of the radix passes, one per pass (at most four passes of eight bits).
extern uint32_t RadixCounts[4][257];

// Replaces the sort lists with room for `count` faces each (none when count is 0); the
// capacity stays 0 when memory runs out.
void AllocateSortLists(uint32_t count);
// Collection's constants of every face of the scene's meshes, made when it is activated: from
// the vertex positions and face normals, which do not change once loaded.
void PrepareFacePlanes(const Scene& scene);
// For a mesh whose vertices the frame's pass turned by `turn` and moved by `origin` (and
// whose face normals collection turns): what its faces' back-face tests share this frame.
void BeginFacingBound(MeshObject& m, const WideMatrix& turn, const Vec3& origin);
// Near, back-face and off-screen tests over the active scene, then the sort: the faces to draw,
// nearest first, in SortList[0 .. SortCount - 1].
void CollectFaces();
// The camera-space normal of face f of mesh m that collection's back-face test uses this frame.
Vec3 FaceCameraNormal(const MeshObject& m, const Face& f);
// The radix sort of CollectFaces alone: SortList[0 .. SortCount - 1] by ascending depthKey,
// stable.
void SortFaces();
