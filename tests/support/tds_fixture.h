// Small 3DS scenes for tests, written chunk by chunk with TdsWriter: meshes, cameras, lights,
// materials and keyframer nodes with their key tracks. Coordinates are the file's (Z-up).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/tds_writer.h"

namespace tds {

// Chunk ids the fixtures use.
enum : uint16_t {
    kMain = 0x4D4D,
    kObjectMesh = 0x3D3D,
    kObjectBlock = 0x4000,
    kTriMesh = 0x4100,
    kVertexList = 0x4110,
    kFaceList = 0x4120,
    kFaceMaterial = 0x4130,
    kMappingList = 0x4140,
    kSmoothings = 0x4150,
    kMatrix = 0x4160,
    kLight = 0x4600,
    kSpotlight = 0x4610,
    kCamera = 0x4700,
    kMaterial = 0xAFFF,
    kMaterialName = 0xA000,
    kTextureMap = 0xA200,
    kBumpMap = 0xA230,
    kMapFilename = 0xA300,
    kKeyframer = 0xB000,
    kTrackInfo = 0xB002,
    kCameraTrack = 0xB003,
    kTargetTrack = 0xB004,
    kLightTrack = 0xB005,
    kFrames = 0xB008,
    kTrackObjName = 0xB010,
    kDummyName = 0xB011,
    kPivot = 0xB013,
    kPositionKeys = 0xB020,
    kRotationKeys = 0xB021,
    kScaleKeys = 0xB022,
    kFovKeys = 0xB023,
    kRollKeys = 0xB024,
    kMorphKeys = 0xB026,
    kHideKeys = 0xB029,
    kObjectNumber = 0xB030,
};

using V3 = std::array<float, 3>;

struct Mesh {
    std::string name = "box";
    std::vector<V3> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<std::array<float, 2>> mapping;
    std::vector<std::string> materials;  // one "Face material" chunk each
    bool writeMatrix = true;
    std::array<V3, 4> matrix = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{0, 0, 0}};
};

// One key: frame, the spline floats for the bits of keyFlags, then the value.
struct Key {
    uint16_t frame = 0;
    uint16_t keyFlags = 0;
    std::vector<float> params;
    std::vector<float> value;  // position/scale x y z; rotation angle, axis x y z; roll/fov
    std::string name;          // morph keys
};

inline Key ValueKey(uint16_t frame, std::vector<float> value, uint16_t keyFlags = 0,
                    std::vector<float> params = {}) {
    return Key{frame, keyFlags, std::move(params), std::move(value), {}};
}
inline Key MorphKey(uint16_t frame, std::string name) {
    return Key{frame, 0, {}, {}, std::move(name)};
}

void WriteMesh(TdsWriter& w, const Mesh& mesh);
void WriteCamera(TdsWriter& w, const std::string& name, V3 position, V3 target, float bank,
                 float lens);
void WriteLight(TdsWriter& w, const std::string& name, V3 position, bool spotlight = false);
// A material; an empty mapFile writes no texture map.
void WriteMaterial(TdsWriter& w, const std::string& name, const std::string& mapFile);
void WriteFrames(TdsWriter& w, uint32_t first, uint32_t last);
// Opens a track container with its "Object number" and "Track Obj. Name"; close with w.End().
void BeginNode(TdsWriter& w, uint16_t container, uint16_t number, const std::string& name,
               int16_t parent = -1, uint16_t flags1 = 0);
void WriteKeys(TdsWriter& w, uint16_t chunkId, const std::vector<Key>& keys,
               uint16_t trackFlags = 0);

// A whole scene: Main { Object Mesh { materials, meshes, camera "cam", one light per entry of
// lights }, Keyframer data { Frames 0 100 } }.
struct Scene {
    std::vector<std::pair<std::string, std::string>> materials;
    std::vector<Mesh> meshes;
    bool camera = true;
    std::vector<std::string> lights;
};
std::vector<uint8_t> Build(const Scene& scene);
// Build of a scene holding these meshes and a camera (or none).
std::vector<uint8_t> BuildMeshes(const std::vector<Mesh>& meshes, bool camera = true);

// A unit quad mesh of two faces in the file's XY plane.
Mesh Quad(const std::string& name, const std::string& material = "");

}  // namespace tds
