// Lights, cameras, materials and the colour chunks that are read and dropped.
#include "anim/vecmath.h"
#include "scene/chunks.h"
#include "scene/scene_loader.h"

// Builds light, camera and material records and steps over colour and spotlight data, which leave
// nothing in the scene. Lights and cameras take the name last read into SceneLoader.name and a
// number from the counter shared with meshes, then become the loader's current object and get a
// node. They are allocated only once their fixed fields are read whole, so a truncated chunk adds
// no record.
void ReadRgbFloat(std::FILE* file, long) {
    float rgb[3];
    ReadVec3(file, rgb);
}

void ReadRgbByte(std::FILE* file, long) {
    uint8_t rgb[3];
    if (std::fread(rgb, sizeof rgb, 1, file) != 1) {
        return;
    }
}

void ReadLight(std::FILE* file, long chunkEnd) {
    float p[3];
    if (!ReadVec3(file, p)) {
        return;
    }
    Light* light = SceneNew<Light>();
    light->name = SceneCopyName(SceneLoader.name);
    light->id = SceneLoader.objectCounter++;
    light->vertex.position = {p[0], p[2], p[1]};
    // All three corners share the light's own vertex, so the flare travels through the face
    // structures as one face; that is why the scene's face count also grows by one below.
    light->face.a = &light->vertex;
    light->face.b = &light->vertex;
    light->face.c = &light->vertex;
    light->face.flags = RENDER_FLARE;
    SceneLoader.object = light;
    SceneLoader.objectType = NODE_LIGHT;
    AddNode(NODE_LIGHT, light);
    SceneLoader.scene->lightCount += 1;
    SceneLoader.scene->faceCount += 1;
    WalkChunks(file, chunkEnd, 0x4600);
}

void ReadSpotlight(std::FILE* file, long) {
    uint8_t spot[20];
    if (std::fread(spot, sizeof spot, 1, file) != 1) {
        return;
    }
}

struct LensFov {
    float lens;
    float fov;
};

// Focal length in millimetres to horizontal field of view in degrees.
static const LensFov LensTable[9] = {
    {15.0f, 115.0f}, {20.0f, static_cast<float>(660.0 / 7.0)},
    {24.0f, 84.0f},  {28.0f, static_cast<float>(840.0 / 11.0)},
    {35.0f, 63.0f},  {50.0f, 46.0f},
    {85.0f, 28.0f},  {135.0f, 18.0f},
    {200.0f, 12.0f},
};

// Only an exact match uses the table; other lenses get 2400 / lens. A 30 mm lens gives 80 degrees,
// while 50 mm gives the table's 46, not 48.
float LensToFov(float lens) {
    for (const LensFov& row : LensTable) {
        if (lens == row.lens) {
            return row.fov;
        }
    }
    return static_cast<float>(15.0 / static_cast<double>(lens) * 160.0);
}

void ReadCamera(std::FILE* file, long) {
    float position[3], target[3], bank, lens;
    if (!ReadVec3(file, position) || !ReadVec3(file, target) || !ReadF32(file, bank) ||
        !ReadF32(file, lens)) {
        return;
    }
    Camera* camera = SceneNew<Camera>();
    camera->name = SceneCopyName(SceneLoader.name);
    camera->id = SceneLoader.objectCounter++;
    camera->position = {position[0], position[2], position[1]};
    camera->target = {target[0], target[2], target[1]};
    // Degrees become radians with the sign reversed: a bank of 90 is stored as about -1.57.
    camera->roll = static_cast<float>(-static_cast<double>(bank) * PI_APPROX / 180.0);
    camera->fov = LensToFov(lens);
    SceneLoader.object = camera;
    SceneLoader.objectType = NODE_CAMERA;
    AddNode(NODE_CAMERA, camera);
}

void ReadMaterialName(std::FILE* file, long) {
    ReadName(file);
    Material* material = SceneNew<Material>();
    // Materials are chained in file order. SceneLoader.material is the tail of that list and also
    // the material that a following map file name goes to.
    if (!SceneLoader.scene->materials) {
        SceneLoader.scene->materials = material;
    } else {
        SceneLoader.material->next = material;
    }
    SceneLoader.material = material;
    material->name = SceneCopyName(SceneLoader.name);
}

void ReadMapFilename(std::FILE* file, long) {
    ReadName(file);
    // A map file name before any material of the scene has no material to go to: dropped.
    if (SceneLoader.material) {
        SceneLoader.material->mapFile = SceneCopyName(SceneLoader.name);
    }
}
