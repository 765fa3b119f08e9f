// A scene description in Druml's own Y-up space, written out as a 3DS file (Z-up): materials
// with map names, tri-meshes with a local frame, lights, cameras and the keyframer with its
// node hierarchy and tracks. The builder swaps Y and Z on the way out, so scenes are authored
// in the same space the renderer shows.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Spline parameters of a key; only the ones that are not zero are stored.
struct KeyShape {
    double tension = 0, continuity = 0, bias = 0, easeTo = 0, easeFrom = 0;
};

struct VecKey {
    int frame;
    V3 value;
    KeyShape shape{};
};
// A rotation relative to the previous key (as the file stores it): angle in radians about an
// axis given in Y-up space.
struct RotKey {
    int frame;
    double angle;
    V3 axis;
    KeyShape shape{};
};
struct ScalarKey {
    int frame;
    double value;
    KeyShape shape{};
};
struct MorphKey {
    int frame;
    std::string shapeName;
    KeyShape shape{};
};

template <typename K>
struct TrackDesc {
    bool loop = false;
    std::vector<K> keys;
    bool Present() const { return !keys.empty(); }
};

struct Face3 {
    uint16_t a, b, c;
};

struct MeshDesc {
    std::string name;
    std::string material;
    // Vertices in the mesh's local frame; the file stores them placed at `origin`.
    std::vector<V3> vertices;
    std::vector<Face3> faces;
    std::vector<std::array<double, 2>> texels;  // per vertex: texture column and row
    V3 origin;

    uint16_t AddVertex(V3 p, double col, double row);
    // Winding that faces the outside: the loader's normal (b - a) x (c - a), in Y-up space,
    // must point into the object for the front to face a viewer outside. `inside` is a point
    // the face should turn its back to.
    void AddFace(uint16_t a, uint16_t b, uint16_t c, V3 inside);
    void AddQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, V3 inside);
    // The faces' loader normals, for checks.
    V3 LoaderNormal(const Face3& f) const;
};

struct ObjectNodeDesc {
    std::string object;     // mesh name, or "$$$DUMMY"
    std::string dummyName;  // instance name of a dummy
    int parent = -1;        // index into the scene's node list
    bool hidden = false;    // node header's hidden flag
    V3 pivot;
    TrackDesc<VecKey> position, scale;
    TrackDesc<RotKey> rotation;
    TrackDesc<int> hide;  // frames where visibility flips
    TrackDesc<MorphKey> morph;
};

struct CameraDesc {
    std::string name;
    V3 position, target;
    double bank = 0;  // degrees
    double lens = 35;
    TrackDesc<VecKey> positionTrack, targetTrack;
    TrackDesc<ScalarKey> roll;  // degrees
    TrackDesc<ScalarKey> fov;   // degrees
};

struct LightDesc {
    std::string name;
    V3 position;
    TrackDesc<VecKey> positionTrack;
};

struct MaterialDesc {
    std::string name;
    std::string mapFile;
};

struct SceneDesc {
    int firstFrame = 0, lastFrame = 100;
    std::vector<MaterialDesc> materials;
    std::vector<MeshDesc> meshes;
    std::vector<LightDesc> lights;
    std::vector<CameraDesc> cameras;
    std::vector<ObjectNodeDesc> nodes;  // parents before their children

    MeshDesc& Mesh(const std::string& name, const std::string& material, V3 origin = {});
    // A node for a mesh with constant position, no rotation and unit scale, to be animated
    // further by the caller; the mesh's origin becomes that position. Returns its index.
    int Node(const std::string& object, int parent, V3 position);
    int Dummy(const std::string& name, int parent, V3 position);
};

// The 3DS bytes of a scene.
std::vector<uint8_t> WriteScene(const SceneDesc& scene);

// Primitive shapes, texels in texture columns and rows (256 a turn).
void AddBox(MeshDesc& m, V3 centre, V3 half, int divisions, double texelsPerUnit);
void AddSphere(MeshDesc& m, V3 centre, V3 radius, int slices, int stacks, double texRepeat);
// A ring round the y axis; `inward` makes it a tunnel seen from inside.
void AddTorus(MeshDesc& m, V3 centre, double major, double minor, int slices, int sides,
              double texRepeat);
void AddTube(MeshDesc& m, V3 centre, double radius, double length, int slices, int rings,
             double texRepeat, bool seenFromInside);  // along z
void AddCone(MeshDesc& m, V3 base, double radius, double height, int slices);

// Texels round a shared texture's region that its faces never reach: point sampling near a
// region's edge strays beyond the vertices' texels, a texel or two face on and many more on a
// surface seen at a slant, and must still find the region's own texels there, never its
// neighbour's. Measured with the region variants of the pack: at 24 no floor or tunnel seam
// is left.
constexpr double kRegionPad = 24;
// A banded texture's bands are 64 columns; their picture fills the middle ones and its edge
// columns repeat out to the band's edge.
constexpr double kBandPad = 16;

// Baked light. A "banded" texture holds one 64-column band per light level (band 0 brightest);
// a lit box gives each side its own vertices and the band its facing towards `light` earns,
// the side's picture spanning the band once (rows top to bottom).
int LightBand(V3 normal, V3 light);
// A box standing on something (a floor, a rock) can go without its bottom, which no camera
// sees: one band, and so one texture block, fewer.
void AddLitBox(MeshDesc& m, V3 centre, V3 half, V3 light, bool bottom = true);
// A floor of cells x cells squares of its own vertices, each showing one 128 x 128 quadrant
// of its texture (0 top left, 1 top right, 2 bottom left, 3 bottom right), as `quadrant`
// decides for the cell's centre: near and far versions of a pattern, shadows under objects;
// a cell whose quadrant is negative is left out.
void AddQuadrantFloor(MeshDesc& m, V3 centre, double half, int cells,
                      int (*quadrant)(double x, double z));
// A sky seen from inside: a dome from `lowestDegrees` below the horizon to the zenith; texture
// columns go four times round (1024 a turn), rows from the zenith (0) down to the lowest ring
// (255).
void AddSkyDome(MeshDesc& m, double radius, int slices, int stacks, double lowestDegrees);
// A square frame in the xy plane (a four-sided ring), for environment mapping: corners shared,
// so its normals round it off.
void AddFrame(MeshDesc& m, double radius, double thickness, int sides);

}  // namespace content
