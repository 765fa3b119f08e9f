// LoadScene: opens a 3DS file, walks its chunk tree through the chunk table and finishes the
// scene (localised vertices, camera, normals, textures, palette).
#include "scene/scene_loader.h"

#include <cstring>
#include <string>

#include "picture/picture.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "scene/chunks.h"

// The chunks the loader knows; any other id is skipped whole. Rows without a handler are
// containers whose children are walked; SkipChunk rows hold data the scene does not keep.
const ChunkRow ChunkTable[CHUNK_TABLE_ROWS] = {
    {0x0010, "RGB float", ReadRgbFloat},
    {0x0011, "RGB byte", ReadRgbByte},
    {0xC23D, "Project", nullptr},
    {0x3DAA, "Material Library", nullptr},
    {0x4D4D, "Main", nullptr},
    {0x3D3D, "Object Mesh", nullptr},
    {0x1200, "Background color", nullptr},
    {0x2100, "Ambient color", nullptr},
    {0x4000, "Object Block", ReadObjectBlock},
    {0x4100, "Tri-Mesh", ReadTriMesh},
    {0x4110, "Vertex list", ReadVertexList},
    {0x4111, "Vertex flag list", SkipChunk},
    {0x4120, "Face list", ReadFaceList},
    {0x4165, "Mesh color", SkipChunk},
    {0x4130, "Face material", ReadFaceMaterial},
    {0x4140, "Mappings list", ReadMappingList},
    {0x4170, "Texture info", SkipChunk},
    {0x4150, "Smoothings", ReadSmoothings},
    {0x4160, "Matrix", ReadMeshMatrix},
    {0x4600, "Light", ReadLight},
    {0x4610, "Spotlight", ReadSpotlight},
    {0x4700, "Camera", ReadCamera},
    {0x4F00, "Hierarchy", nullptr},
    {0x7001, "Viewport info", SkipChunk},
    {0xAFFF, "Material", nullptr},
    {0xA000, "Material name", ReadMaterialName},
    {0xA010, "Ambient color", nullptr},
    {0xA020, "Diffuse color", nullptr},
    {0xA030, "Specular color", nullptr},
    {0xA200, "Texture map", nullptr},
    {0xA230, "Bump map", nullptr},
    {0xA300, "Map filename", ReadMapFilename},
    {0xB000, "Keyframer data", nullptr},
    {0xB001, "Ambient key", nullptr},
    {0xB002, "Track info", nullptr},
    {0xB008, "Frames", ReadFrames},
    {0xB010, "Track Obj. Name", ReadTrackObjectName},
    {0xB011, "Dummy Object Name", ReadDummyName},
    {0xB013, "Pivot point", ReadPivot},
    {0xB020, "Position keys", ReadPositionKeys},
    {0xB021, "Rotation keys", ReadRotationKeys},
    {0xB022, "Scale keys", ReadScaleKeys},
    {0xB026, "Morph keys", ReadMorphKeys},
    {0xB029, "Hide keys", ReadHideKeys},
    {0xB030, "Object number", ReadObjectNumber},
    {0xB003, "Camera track", nullptr},
    {0xB004, "Camera target track", nullptr},
    {0xB005, "Pointlight track", nullptr},
    {0xB006, "Pointlight target track", nullptr},
    {0xB007, "Spotlight track", nullptr},
    {0xB023, "FOV track", ReadFovKeys},
    {0xB024, "Roll track", ReadRollKeys},
};

void SkipChunk(std::FILE*, long) {
    // Nothing to read: the walker goes on at the chunk's end.
}

bool ReadU16(std::FILE* file, uint16_t& value) {
    uint8_t b[2];
    if (std::fread(b, sizeof b, 1, file) != 1) {
        return false;
    }
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ReadU32(std::FILE* file, uint32_t& value) {
    uint8_t b[4];
    if (std::fread(b, sizeof b, 1, file) != 1) {
        return false;
    }
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool ReadF32(std::FILE* file, float& value) {
    uint32_t bits;
    if (!ReadU32(file, bits)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ReadVec3(std::FILE* file, float out[3]) {
    uint8_t b[12];
    if (std::fread(b, sizeof b, 1, file) != 1) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        uint32_t bits = static_cast<uint32_t>(b[4 * i]) |
                        (static_cast<uint32_t>(b[4 * i + 1]) << 8) |
                        (static_cast<uint32_t>(b[4 * i + 2]) << 16) |
                        (static_cast<uint32_t>(b[4 * i + 3]) << 24);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
    return true;
}

long ChunkBytesLeft(std::FILE* file, long chunkEnd) {
    long position = std::ftell(file);
    return (position < 0 || position >= chunkEnd) ? 0 : chunkEnd - position;
}

int FindChunk(uint16_t id) {
    for (int row = 0; row < CHUNK_TABLE_ROWS; ++row) {
        if (ChunkTable[row].id == id) {
            return row;
        }
    }
    return -1;
}

void ReadName(std::FILE* file) {
    // A longer name is cut to what the buffer holds; its bytes are still consumed.
    size_t length = 0;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF || c == 0) {
            break;
        }
        if (length < sizeof SceneLoader.name - 1) {
            SceneLoader.name[length++] = static_cast<char>(c);
        }
    }
    SceneLoader.name[length] = 0;
}

void WalkChunks(std::FILE* file, long end, uint16_t containerId) {
    SceneLoader.container = containerId;
    if (SceneLoader.depth >= CHUNK_MAX_DEPTH) {
        return;
    }
    ++SceneLoader.depth;
    for (;;) {
        long start = std::ftell(file);
        if (start < 0 || start >= end) {
            break;
        }
        uint16_t id;
        uint32_t length;
        if (!ReadU16(file, id) || !ReadU32(file, length) || length < 6) {
            break;
        }
        // A chunk never reaches beyond the level it sits in (nor the file): so every walk
        // stays inside its parent and each byte is read at most once per level. In a
        // well-formed file every child ends within its parent, so this never cuts anything;
        // an overlong chunk still ends the walk of its level, as it would past its end.
        long chunkEnd = start + static_cast<long>(length);
        if (chunkEnd > end) {
            chunkEnd = end;
        }
        int row = FindChunk(id);
        if (row >= 0) {
            if (ChunkTable[row].handler) {
                ChunkTable[row].handler(file, chunkEnd);
            } else {
                WalkChunks(file, chunkEnd, id);
            }
        }
        if (std::fseek(file, chunkEnd, SEEK_SET) != 0 || std::ferror(file)) {
            break;
        }
    }
    --SceneLoader.depth;
}

static const char kNoCamera[] = "No Camera Defined.";
static const char kCantOpen[] = "Cant open %s !";

Scene* LoadSceneFromFile(std::FILE* file, uint16_t flareSize) {
    Scene* scene = SceneNew<Scene>();
    BeginSceneBuild(scene);
    ClearFaceMoves();
    if (SceneHeadReset != nullptr) {
        SceneHeadReset();
    }
    scene->flareSize = flareSize;

    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = std::ftell(file);
    }
    std::fseek(file, 0, SEEK_SET);
    // No walk goes beyond the file's end.
    WalkChunks(file, length < 0 ? 0 : length, 0);
    FinishFaceMoves();
    LinkHierarchy();
    ResetSceneIndex();

    CheckMorphShapes();
    LocaliseMeshes();
    scene->camera = FindCamera();
    if (!scene->camera && SceneLoadOptions.requireCamera) {
        FatalError(kNoCamera);
    }
    ComputeNormals();
    if (SceneLoadOptions.bindTextures) {
        BindTextures();
    }
    scene->palette = SceneNew<uint8_t>(768);
    std::memcpy(scene->palette, PicturePalette, 768);
    return scene;
}

void SceneCantOpen(const char* fileName) {
    // Sized to the name, so a long name is never cut off.
    std::string message(std::strlen(kCantOpen) + std::strlen(fileName), '\0');
    std::snprintf(message.data(), message.size(), kCantOpen, fileName);
    FatalError(message.c_str());
}

Scene* LoadScene(const char* fileName, uint16_t flareSize) {
    std::FILE* file = DosOpenFile(fileName, "rb");
    if (!file) {
        SceneCantOpen(fileName);
    }
    Scene* scene = LoadSceneFromFile(file, flareSize);
    std::fclose(file);
    return scene;
}
