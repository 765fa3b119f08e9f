// The finishing passes of a load: vertices into their mesh's frame, face and vertex normals,
// and the textures of the materials and the flare.
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/vecmath.h"
#include "display/display.h"
#include "picture/picture.h"
#include "platform/fatal.h"
#include "scene/chunks.h"
#include "scene/scene_loader.h"

// Completes a scene once its chunks are walked, each pass running over the node list of
// SceneLoader.scene. Vertices are moved into their mesh's frame first, because the face normals
// are computed from the moved positions, and vertex normals are in turn summed from face normals.
// Texture binding touches no geometry; the loader runs it last, and only when its options ask for
// it.
static const char kFlareMaterialName[] = "Quelbarnitus";
static const char kFlareMapFile[] = "flare.gif";
static const char kTextureFolder[] = "TEXTURES\\";
static const char kMapNameTooLong[] = "Texture file name too long : ";
static const char kNoMaterial[] = "No Material Defined for : ";

// The path buffer of a texture: the folder, the map file name and the terminator.
constexpr size_t TEXTURE_PATH_SIZE = 64;

// The block is taken before the file name is looked at, so a material without a picture also ends
// up with a texture its faces can point to.
static void LoadMaterialTexture(Material& material) {
    material.texture = TakeAlignedBlock();
    // A material that names no picture gets a blank texture (all palette index 0).
    if (!material.mapFile) {
        std::memset(material.texture, 0, 65536);
        return;
    }
    char path[TEXTURE_PATH_SIZE];
    // The >= leaves room for the terminator. The folder takes 9 characters, so a map name of 54
    // still fits (63 plus the zero) and one of 55 is refused; the unbounded copies below depend on
    // this check.
    if (std::strlen(kTextureFolder) + std::strlen(material.mapFile) >= sizeof path) {
        std::string message = std::string(kMapNameTooLong) + material.mapFile;
        FatalError(message.c_str());
    }
    std::strcpy(path, kTextureFolder);
    std::strcat(path, material.mapFile);
    LoadTexturePicture(path, material.texture, 0, static_cast<uint8_t>(BytesPerPixel));
}

void BindTextures() {
    Scene* scene = SceneLoader.scene;
    // The flare material hangs on the scene alone, not on its material list, so the loop over that
    // list does not load it. Without lights it is not made at all.
    if (scene->lightCount != 0) {
        Material* flare = SceneNew<Material>();
        scene->flareMaterial = flare;
        flare->name = SceneCopyName(kFlareMaterialName);
        flare->mapFile = SceneCopyName(kFlareMapFile);
        LoadMaterialTexture(*flare);
        for (SceneNode* node = scene->nodes; node; node = node->next) {
            if (node->type == NODE_LIGHT) {
                static_cast<Light*>(node->object)->face.texture = flare->texture;
            }
        }
    }
    // Every listed material needs its texture before the meshes are visited, since faces copy the
    // texture pointer rather than refer to the material.
    for (Material* material = scene->materials; material; material = material->next) {
        LoadMaterialTexture(*material);
    }
    for (SceneNode* node = scene->nodes; node; node = node->next) {
        if (node->type != NODE_MESH) {
            continue;
        }
        MeshObject* mesh = static_cast<MeshObject*>(node->object);
        Material* material = FindMaterial(mesh->materialName);
        if (!material) {
            // Faces with no texture to draw with: the file is refused.
            if (mesh->faceCount == 0) {
                continue;
            }
            std::string message = std::string(kNoMaterial) + (mesh->name ? mesh->name : "");
            FatalError(message.c_str());
        }
        for (uint32_t i = 0; i < mesh->faceCount; ++i) {
            mesh->faces[i].texture = material->texture;
        }
    }
}

// Each position becomes axes * (position - origin) - pivot. With identity axes, origin x 10 and
// pivot x 1, a vertex at x 12 ends at 1. The result overwrites the input, so a second run would
// shift the mesh again.
void LocaliseMeshes() {
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        if (node->type != NODE_MESH) {
            continue;
        }
        MeshObject* mesh = static_cast<MeshObject*>(node->object);
        for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
            Vec3& position = mesh->vertices[i].position;
            Vec3 d, local;
            VecSub(position, mesh->meshOrigin, d);
            MatTransform(mesh->meshAxes, d, local);
            VecSub(local, mesh->pivot, position);
        }
    }
}

// Vertex normals: each vertex sums the normals of the faces that use it, in face order. The
// faces of every vertex are listed once (counting sort by vertex), so the pass is linear.
static void ComputeVertexNormals(MeshObject& mesh) {
    uint32_t vertexCount = mesh.vertexCount;
    // Counts go one slot up, so that after the running sum the faces of vertex i lie in incident
    // from start[i] up to start[i + 1]. Faces (0,1,2) and (0,2,3) give start 0,2,3,5,6 and
    // incident 0,1,0,0,1,1. The extra element in each array also keeps the request above zero
    // bytes, where calloc may return null and be taken for a lack of memory.
    uint32_t* start = static_cast<uint32_t*>(std::calloc(vertexCount + 1, sizeof(uint32_t)));
    uint32_t* incident =
        static_cast<uint32_t*>(std::calloc(mesh.faceCount * 3 + 1, sizeof(uint32_t)));
    if (!start || !incident) {
        SceneOutOfMemory();
    }
    auto corners = [&](uint32_t f, uint32_t out[3]) {
        const Face& face = mesh.faces[f];
        out[0] = static_cast<uint32_t>(face.a - mesh.vertices);
        out[1] = static_cast<uint32_t>(face.b - mesh.vertices);
        out[2] = static_cast<uint32_t>(face.c - mesh.vertices);
        // A face that uses a vertex twice adds its normal to it once.
        if (out[1] == out[0]) {
            out[1] = UINT32_MAX;
        }
        // Corners 5,7,7 become 5,7,none and 5,5,5 become 5,none,none. Both passes below use this
        // same filter, so the slots counted match the slots filled.
        if (out[2] == out[0] || out[2] == out[1]) {
            out[2] = UINT32_MAX;
        }
    };
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        uint32_t v[3];
        corners(f, v);
        for (uint32_t corner : v) {
            if (corner != UINT32_MAX) {
                start[corner + 1] += 1;
            }
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        start[i + 1] += start[i];
    }
    uint32_t* fill = static_cast<uint32_t*>(std::calloc(vertexCount + 1, sizeof(uint32_t)));
    if (!fill) {
        SceneOutOfMemory();
    }
    // The copy serves as write cursors that advance while the faces are listed; start must keep
    // the slice bounds for the summing pass.
    std::memcpy(fill, start, (vertexCount + 1) * sizeof(uint32_t));
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        uint32_t v[3];
        corners(f, v);
        for (uint32_t corner : v) {
            if (corner != UINT32_MAX) {
                incident[fill[corner]++] = f;
            }
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Vertex& vertex = mesh.vertices[i];
        // A vertex that no face uses gets a fixed unit normal, as its sum would be zero and have
        // no direction.
        if (start[i] == start[i + 1]) {
            vertex.normal = {0.0f, 0.0f, 1.0f};
            continue;
        }
        Vec3 sum = {0.0f, 0.0f, 0.0f};
        for (uint32_t k = start[i]; k < start[i + 1]; ++k) {
            Vec3 added;
            VecAdd(sum, mesh.faces[incident[k]].normal, added);
            sum = added;
        }
        VecNormalize(sum);
        vertex.normal = sum;
    }
    std::free(fill);
    std::free(start);
    std::free(incident);
}

void ComputeNormals() {
    for (SceneNode* node = SceneLoader.scene->nodes; node; node = node->next) {
        if (node->type != NODE_MESH) {
            continue;
        }
        MeshObject* mesh = static_cast<MeshObject*>(node->object);
        for (uint32_t i = 0; i < mesh->faceCount; ++i) {
            Face& face = mesh->faces[i];
            Vec3 e1, e2, n;
            // The corner order decides which side the normal points to: exchanging b and c
            // reverses it.
            VecSub(face.b->position, face.a->position, e1);
            VecSub(face.c->position, face.a->position, e2);
            VecCross(e1, e2, n);
            VecNormalize(n);
            face.normal = n;
        }
        // Only environment-mapped meshes get vertex normals, and only here, after all of the
        // mesh's face normals are set.
        if (mesh->renderFlags & RENDER_ENVMAP) {
            ComputeVertexNormals(*mesh);
        }
    }
}
