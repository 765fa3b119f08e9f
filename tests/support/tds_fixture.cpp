/*
 * Turns plain descriptions of meshes, cameras, lights, materials and animation keys into the
 * nested chunks of a 3DS file. Each writer appends to the TdsWriter it is given, so the order of
 * calls is the order in the file, and every Begin needs its End. BeginNode is the exception that
 * leaves its chunk open, so that WriteKeys can add tracks inside it. Build puts the object writers
 * together into a complete scene, and BuildMeshes and Quad provide short ways to get there.
 */
#include "tests/support/tds_fixture.h"

namespace tds {

static void WriteV3(TdsWriter& w, V3 v) {
    w.F32(v[0]);
    w.F32(v[1]);
    w.F32(v[2]);
}

// Faces, with their materials and smoothing, are nested in one chunk, so the face list is closed
// only after both. Counts are 16-bit: 65536 vertices would be written as 0.
void WriteMesh(TdsWriter& w, const Mesh& mesh) {
    w.Begin(kObjectBlock);
    w.Name(mesh.name);
    w.Begin(kTriMesh);
    w.Begin(kVertexList);
    w.U16(static_cast<uint16_t>(mesh.vertices.size()));
    for (const V3& v : mesh.vertices) {
        WriteV3(w, v);
    }
    w.End();
    // An empty mapping leaves the whole chunk out, which differs from writing one with a count of
    // 0.
    if (!mesh.mapping.empty()) {
        w.Begin(kMappingList);
        w.U16(static_cast<uint16_t>(mesh.mapping.size()));
        for (const auto& uv : mesh.mapping) {
            w.F32(uv[0]);
            w.F32(uv[1]);
        }
        w.End();
    }
    w.Begin(kFaceList);
    w.U16(static_cast<uint16_t>(mesh.faces.size()));
    for (const auto& f : mesh.faces) {
        w.U16(f[0]);
        w.U16(f[1]);
        w.U16(f[2]);
        w.U16(7);
    }
    // Each material lists all faces of the mesh, so with two materials every face is assigned
    // twice.
    for (const std::string& material : mesh.materials) {
        w.Begin(kFaceMaterial);
        w.Name(material);
        w.U16(static_cast<uint16_t>(mesh.faces.size()));
        for (size_t i = 0; i < mesh.faces.size(); ++i) {
            w.U16(static_cast<uint16_t>(i));
        }
        w.End();
    }
    // The smoothing list has no count of its own: its length follows from the face count, one
    // 32-bit mask per face.
    w.Begin(kSmoothings);
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        w.U32(1);
    }
    w.End();
    w.End();  // face list
    if (mesh.writeMatrix) {
        w.Begin(kMatrix);
        for (const V3& row : mesh.matrix) {
            WriteV3(w, row);
        }
        w.End();
    }
    w.End();  // tri-mesh
    w.End();  // object block
}

void WriteCamera(TdsWriter& w, const std::string& name, V3 position, V3 target, float bank,
                 float lens) {
    w.Begin(kObjectBlock);
    w.Name(name);
    w.Begin(kCamera);
    WriteV3(w, position);
    WriteV3(w, target);
    w.F32(bank);
    w.F32(lens);
    w.End();
    w.End();
}

void WriteLight(TdsWriter& w, const std::string& name, V3 position, bool spotlight) {
    w.Begin(kObjectBlock);
    w.Name(name);
    w.Begin(kLight);
    WriteV3(w, position);
    // The spotlight is a child chunk, so it goes after the position and before the light's End.
    if (spotlight) {
        w.Begin(kSpotlight);
        WriteV3(w, {1, 2, 3});
        w.F32(30);
        w.F32(45);
        w.End();
    }
    w.End();
    w.End();
}

void WriteMaterial(TdsWriter& w, const std::string& name, const std::string& mapFile) {
    w.Begin(kMaterial);
    w.Begin(kMaterialName);
    w.Name(name);
    w.End();
    if (!mapFile.empty()) {
        w.Begin(kTextureMap);
        w.Begin(kMapFilename);
        w.Name(mapFile);
        w.End();
        w.End();
    }
    w.End();
}

void WriteFrames(TdsWriter& w, uint32_t first, uint32_t last) {
    w.Begin(kFrames);
    w.U32(first);
    w.U32(last);
    w.End();
}

void BeginNode(TdsWriter& w, uint16_t container, uint16_t number, const std::string& name,
               int16_t parent, uint16_t flags1) {
    w.Begin(container);
    w.Begin(kObjectNumber);
    w.U16(number);
    w.End();
    w.Begin(kTrackObjName);
    w.Name(name);
    w.U16(flags1);
    w.U16(0);
    // The default parent of -1 is stored as 0xFFFF.
    w.U16(static_cast<uint16_t>(parent));
    w.End();
}

// A track is its flags, four zero words, a 32-bit key count and then the keys. A hide key with
// neither params nor value takes just 6 bytes, frame and flags.
void WriteKeys(TdsWriter& w, uint16_t chunkId, const std::vector<Key>& keys, uint16_t trackFlags) {
    w.Begin(chunkId);
    w.U16(trackFlags);
    for (int i = 0; i < 4; ++i) {
        w.U16(0);
    }
    w.U32(static_cast<uint32_t>(keys.size()));
    for (const Key& key : keys) {
        w.U32(key.frame);
        w.U16(key.keyFlags);
        // The number of params is not stored or checked. It must match the bits set in keyFlags,
        // as a reader has only those to tell where the value starts.
        for (float p : key.params) {
            w.F32(p);
        }
        for (float v : key.value) {
            w.F32(v);
        }
        if (chunkId == kMorphKeys) {
            w.Name(key.name);
        }
    }
    w.End();
}

// Materials come before the meshes that refer to them by name. The keyframer section holds only
// the frame range, so nothing in the scene has a track.
std::vector<uint8_t> Build(const Scene& scene) {
    TdsWriter w;
    w.Begin(kMain);
    w.Begin(kObjectMesh);
    for (const auto& [name, map] : scene.materials) {
        WriteMaterial(w, name, map);
    }
    for (const Mesh& mesh : scene.meshes) {
        WriteMesh(w, mesh);
    }
    if (scene.camera) {
        WriteCamera(w, "cam", {0, -10, 0}, {0, 0, 0}, 0, 50);
    }
    for (const std::string& light : scene.lights) {
        WriteLight(w, light, {1, 2, 3});
    }
    w.End();
    w.Begin(kKeyframer);
    WriteFrames(w, 0, 100);
    w.End();
    w.End();
    return w.Data();
}

// No materials are defined here, even when a mesh names one.
std::vector<uint8_t> BuildMeshes(const std::vector<Mesh>& meshes, bool camera) {
    Scene scene;
    scene.meshes = meshes;
    scene.camera = camera;
    return Build(scene);
}

// The two faces share the diagonal from vertex 0 to vertex 2 and run the same way round, so both
// face the same side. An empty material name leaves the faces without a material chunk.
Mesh Quad(const std::string& name, const std::string& material) {
    Mesh m;
    m.name = name;
    m.vertices = {V3{0, 0, 0}, V3{1, 0, 0}, V3{1, 1, 0}, V3{0, 1, 0}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    m.mapping = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    if (!material.empty()) {
        m.materials = {material};
    }
    return m;
}

}  // namespace tds
