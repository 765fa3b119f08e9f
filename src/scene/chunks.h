// The 3DS chunk machinery shared by the loader's handlers: the chunk table, the walker and the
// small readers every handler uses.
#pragma once
#include <cstdint>
#include <cstdio>

#include "records/scene.h"

using ChunkHandler = void (*)(std::FILE* file, long chunkEnd);

struct ChunkRow {
    uint16_t id;
    const char* name;
    ChunkHandler handler;  // none: a container, walked into
};

constexpr int CHUNK_TABLE_ROWS = 52;
extern const ChunkRow ChunkTable[CHUNK_TABLE_ROWS];

// Deeper nesting than any exporter writes; chunks below this depth are skipped whole.
constexpr int CHUNK_MAX_DEPTH = 64;

void WalkChunks(std::FILE* file, long end, uint16_t containerId);
int FindChunk(uint16_t id);
void ReadName(std::FILE* file);

// One fixed-size item; false unless it was read whole.
bool ReadU16(std::FILE* file, uint16_t& value);
bool ReadU32(std::FILE* file, uint32_t& value);
bool ReadF32(std::FILE* file, float& value);
bool ReadVec3(std::FILE* file, float out[3]);
// Bytes left before chunkEnd from the current position (0 when already past it).
long ChunkBytesLeft(std::FILE* file, long chunkEnd);

// Zeroed memory for a scene record; kept until the program ends.
void* SceneAlloc(std::size_t size);
char* SceneCopyName(const char* name);
[[noreturn]] void SceneOutOfMemory();
// A zeroed track, kept with the scene's other records.
Track* SceneNewTrack();
template <typename T>
T* SceneNew(std::size_t count = 1) {
    return static_cast<T*>(SceneAlloc(sizeof(T) * count));
}

// Gives a node's mesh, camera or light its name; the name look-up follows.
void SetObjectName(uint16_t type, void* object, char* name);
// Drops the look-ups built for the scene being loaded (they are rebuilt when needed).
void ResetSceneIndex();

// The render flags that the markers in an object's name give it.
uint16_t RenderFlagsFromName(const char* name);

// Handlers (mesh, lights, cameras, materials, keyframer).
void SkipChunk(std::FILE* file, long chunkEnd);
void ReadObjectBlock(std::FILE* file, long chunkEnd);
void ReadTriMesh(std::FILE* file, long chunkEnd);
void ReadVertexList(std::FILE* file, long chunkEnd);
void ReadFaceList(std::FILE* file, long chunkEnd);
void ReadFaceMaterial(std::FILE* file, long chunkEnd);
void ReadMappingList(std::FILE* file, long chunkEnd);
void ReadSmoothings(std::FILE* file, long chunkEnd);
void ReadMeshMatrix(std::FILE* file, long chunkEnd);
void ReadLight(std::FILE* file, long chunkEnd);
void ReadSpotlight(std::FILE* file, long chunkEnd);
void ReadCamera(std::FILE* file, long chunkEnd);
void ReadMaterialName(std::FILE* file, long chunkEnd);
void ReadMapFilename(std::FILE* file, long chunkEnd);
void ReadRgbFloat(std::FILE* file, long chunkEnd);
void ReadRgbByte(std::FILE* file, long chunkEnd);
void ReadFrames(std::FILE* file, long chunkEnd);
void ReadObjectNumber(std::FILE* file, long chunkEnd);
void ReadTrackObjectName(std::FILE* file, long chunkEnd);
void ReadDummyName(std::FILE* file, long chunkEnd);
void ReadPivot(std::FILE* file, long chunkEnd);
void ReadPositionKeys(std::FILE* file, long chunkEnd);
void ReadRotationKeys(std::FILE* file, long chunkEnd);
void ReadScaleKeys(std::FILE* file, long chunkEnd);
void ReadMorphKeys(std::FILE* file, long chunkEnd);
void ReadHideKeys(std::FILE* file, long chunkEnd);
void ReadRollKeys(std::FILE* file, long chunkEnd);
void ReadFovKeys(std::FILE* file, long chunkEnd);

float LensToFov(float lens);
void ReadKeyParams(std::FILE* file, uint16_t keyFlags);
void AttachTrack(uint16_t trackKind, uint16_t nodeId, Track* track);

// Faces read before a later vertex list of their mesh move to it once the walk is over.
void FinishFaceMoves();
void ClearFaceMoves();
// Morph tracks whose shapes cannot stand in for the morphing mesh are taken off again.
void CheckMorphShapes();
void BindTextures();
void LocaliseMeshes();
void ComputeNormals();
