// The chunks of a triangle mesh: object block, tri-mesh, vertices, faces, face material,
// mapping coordinates, smoothing groups and the mesh's local frame.
#include <cstring>
#include <unordered_map>

#include "scene/chunks.h"
#include "scene/scene_loader.h"

// The mesh the latest "Tri-Mesh" made (or the keyframer selected); none when the loader's
// current record is a light or a camera.
static MeshObject* CurrentMesh() {
    if (!SceneLoader.object || SceneLoader.objectType != NODE_MESH) {
        return nullptr;
    }
    return static_cast<MeshObject*>(SceneLoader.object);
}

void ReadObjectBlock(std::FILE* file, long chunkEnd) {
    ReadName(file);
    WalkChunks(file, chunkEnd, 0x4000);
}

void ReadTriMesh(std::FILE* file, long chunkEnd) {
    MeshObject* mesh = SceneNew<MeshObject>();
    mesh->name = SceneCopyName(SceneLoader.name);
    mesh->id = SceneLoader.objectCounter++;
    mesh->state = 0;
    mesh->renderFlags = RenderFlagsFromName(mesh->name);
    SceneLoader.object = mesh;
    SceneLoader.objectType = NODE_MESH;
    AddNode(NODE_MESH, mesh);
    WalkChunks(file, chunkEnd, 0x4100);
}

// Faces read before a new vertex list keep their corners by number in the new list, and a face
// with a corner beyond the end of any list that followed it is dropped, so every corner stays
// inside the mesh's own array. The faces are moved once, after the walk: a file of many vertex
// lists after many faces would otherwise move them all again for every list.
struct FacesToMove {
    const Vertex* base;  // the array the faces point into
    uint32_t limit;      // the shortest list since then
};
static std::unordered_map<MeshObject*, FacesToMove> PendingFaceMoves;

void ClearFaceMoves() {
    PendingFaceMoves.clear();
}

void FinishFaceMoves() {
    uint32_t& total = SceneLoader.scene->faceCount;
    for (const auto& [mesh, move] : PendingFaceMoves) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < mesh->faceCount; ++i) {
            Face face = mesh->faces[i];
            const uint32_t a = static_cast<uint32_t>(face.a - move.base);
            const uint32_t b = static_cast<uint32_t>(face.b - move.base);
            const uint32_t c = static_cast<uint32_t>(face.c - move.base);
            if (a >= move.limit || b >= move.limit || c >= move.limit) {
                continue;
            }
            face.a = &mesh->vertices[a];
            face.b = &mesh->vertices[b];
            face.c = &mesh->vertices[c];
            mesh->faces[kept++] = face;
        }
        // A hidden mesh's faces are not in the scene's count (a hide track adds them back).
        const uint32_t dropped = mesh->faceCount - kept;
        if (!(mesh->state & STATE_HIDDEN)) {
            total -= dropped < total ? dropped : total;
        }
        mesh->faceCount = kept;
    }
    PendingFaceMoves.clear();
}

void ReadVertexList(std::FILE* file, long chunkEnd) {
    MeshObject* mesh = CurrentMesh();
    if (!mesh) {
        return;
    }
    uint16_t count;
    if (!ReadU16(file, count)) {
        return;
    }
    // A list never reaches past its chunk: a count larger than the chunk holds is cut to the
    // vertices that are there.
    long room = ChunkBytesLeft(file, chunkEnd) / 12;
    uint32_t kept = count < room ? count : static_cast<uint32_t>(room);
    if (mesh->faceCount > 0) {
        auto [entry, fresh] = PendingFaceMoves.try_emplace(mesh, FacesToMove{mesh->vertices, kept});
        if (!fresh && kept < entry->second.limit) {
            entry->second.limit = kept;
        }
    }
    mesh->vertices = SceneNew<Vertex>(kept);
    mesh->vertexCount = kept;
    for (uint32_t i = 0; i < kept; ++i) {
        float p[3];
        if (!ReadVec3(file, p)) {
            return;
        }
        mesh->vertices[i].position = {p[0], p[2], p[1]};
    }
}

void ReadFaceList(std::FILE* file, long chunkEnd) {
    MeshObject* mesh = CurrentMesh();
    if (!mesh) {
        return;
    }
    uint16_t count;
    if (!ReadU16(file, count)) {
        return;
    }
    long room = ChunkBytesLeft(file, chunkEnd) / 8;
    uint32_t limit = count < room ? count : static_cast<uint32_t>(room);
    Face* faces = SceneNew<Face>(limit);
    uint8_t flags = static_cast<uint8_t>(mesh->renderFlags & 0xFF);
    // Only complete faces whose three corners lie in the vertex array are kept: a face list
    // before the vertex list, an index out of range or a short read never leaves a corner
    // pointing nowhere.
    uint32_t kept = 0;
    bool complete = limit == count;
    for (uint32_t i = 0; i < limit; ++i) {
        uint16_t a, b, c, faceFlags;
        if (!ReadU16(file, a) || !ReadU16(file, b) || !ReadU16(file, c) ||
            !ReadU16(file, faceFlags)) {
            complete = false;
            break;
        }
        if (a >= mesh->vertexCount || b >= mesh->vertexCount || c >= mesh->vertexCount) {
            continue;
        }
        Face& face = faces[kept++];
        face.a = &mesh->vertices[a];
        face.b = &mesh->vertices[b];
        face.c = &mesh->vertices[c];
        face.flags = flags;
    }
    mesh->faces = faces;
    mesh->faceCount = kept;
    PendingFaceMoves.erase(mesh);
    SceneLoader.scene->faceCount += kept;
    if (complete) {
        WalkChunks(file, chunkEnd, 0x4120);
    }
}

void ReadFaceMaterial(std::FILE* file, long) {
    MeshObject* mesh = CurrentMesh();
    if (!mesh) {
        return;
    }
    ReadName(file);
    mesh->materialName = SceneCopyName(SceneLoader.name);
    uint16_t count;
    if (!ReadU16(file, count)) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t face;
        if (!ReadU16(file, face)) {
            return;
        }
    }
}

void ReadMappingList(std::FILE* file, long chunkEnd) {
    MeshObject* mesh = CurrentMesh();
    if (!mesh) {
        return;
    }
    uint16_t count;
    if (!ReadU16(file, count)) {
        return;
    }
    // Entries beyond the vertex list have no vertex to go to and are dropped.
    long room = ChunkBytesLeft(file, chunkEnd) / 8;
    uint32_t limit = count < mesh->vertexCount ? count : mesh->vertexCount;
    if (static_cast<long>(limit) > room) {  // limit <= 65535: fits a long everywhere
        limit = static_cast<uint32_t>(room);
    }
    for (uint32_t i = 0; i < limit; ++i) {
        float u, v;
        if (!ReadF32(file, u) || !ReadF32(file, v)) {
            return;
        }
        Vertex& vertex = mesh->vertices[i];
        vertex.u = static_cast<float>(static_cast<double>(u) * 256.0 + 8192.0);
        vertex.v = static_cast<float>(-static_cast<double>(v) * 256.0 + 8192.0);
        vertex.fileU = u;
        vertex.fileV = v;
    }
}

void ReadSmoothings(std::FILE* file, long chunkEnd) {
    while (ChunkBytesLeft(file, chunkEnd) > 0) {
        uint32_t group;
        if (!ReadU32(file, group)) {
            return;
        }
    }
}

void ReadMeshMatrix(std::FILE* file, long) {
    MeshObject* mesh = CurrentMesh();
    if (!mesh) {
        return;
    }
    float axes[3][3];
    float origin[3];
    for (auto& axis : axes) {
        if (!ReadVec3(file, axis)) {
            return;
        }
    }
    if (!ReadVec3(file, origin)) {
        return;
    }
    for (auto& axis : axes) {
        double lengthSquared = static_cast<double>(axis[0]) * axis[0] +
                               static_cast<double>(axis[1]) * axis[1] +
                               static_cast<double>(axis[2]) * axis[2];
        // An axis of zero length stays zero rather than turning into NaN.
        if (!(lengthSquared != 0.0)) {
            continue;
        }
        float s = static_cast<float>(1.0 / lengthSquared);
        for (float& component : axis) {
            component = component * s;
        }
    }
    // Z-up to Y-up: exchange the second and third column, then the second and third row.
    float* m = mesh->meshAxes.m;
    const int rowOrder[3] = {0, 2, 1};
    for (int row = 0; row < 3; ++row) {
        const float* axis = axes[rowOrder[row]];
        m[row * 3 + 0] = axis[0];
        m[row * 3 + 1] = axis[2];
        m[row * 3 + 2] = axis[1];
    }
    mesh->meshOrigin = {origin[0], origin[2], origin[1]};
}
