// The in-memory scene: plain records joined by raw pointers, built once by the loader and kept
// until the program ends.
#pragma once
#include <cstdint>

#include "records/clip_vertex.h"
#include "records/key_params.h"
#include "records/keyframe_track.h"
#include "records/vector.h"

// MeshObject::state
constexpr uint16_t STATE_HIDDEN = 0x01;
constexpr uint16_t STATE_HIDE_TOGGLE = 0x02;
constexpr uint16_t STATE_DUMMY = 0x04;
constexpr uint16_t STATE_MORPH = 0x08;

// MeshObject::renderFlags (low byte copied into every Face::flags)
constexpr uint16_t RENDER_AFFINE = 0x02;
constexpr uint16_t RENDER_ENVMAP = 0x04;
constexpr uint16_t RENDER_TWO_SIDED = 0x08;
constexpr uint16_t RENDER_SPC = 0x10;
constexpr uint16_t RENDER_SP2 = 0x20;
constexpr uint16_t RENDER_PERSPECTIVE = 0x40;
constexpr uint16_t RENDER_FLARE = 0x80;

// SceneNode::type
constexpr uint16_t NODE_MESH = 0;
constexpr uint16_t NODE_CAMERA = 1;
constexpr uint16_t NODE_LIGHT = 2;

// HierarchyNode::kind
constexpr uint16_t HIER_OBJECT = 0;
constexpr uint16_t HIER_CAMERA = 1;
constexpr uint16_t HIER_TARGET = 2;
constexpr uint16_t HIER_LIGHT = 3;

// A 3 x 3 matrix widened to double, its first two rows interleaved column by column:
// (m00, m10), (m01, m11), (m02, m12), then m20, m21, m22 (render/wide_matrix.h).
struct WideMatrix {
    double xy[3][2];
    double z[3];
};

// Collection's constants of one face of a mesh (render/collect.cpp).
struct FacePlane;

// What the back-face tests of a mesh's faces share (render/collect.cpp): the largest of its
// faces' bound factors, found when the scene is activated; and for the frame, the turn's Gram
// matrix taken as g times the identity, the eye's offset turned back (h), and the edge within
// which a face takes the full test.
struct FacingBound {
    double largestPn;
    double largestN1;
    double g;
    double h[3];
    double edge;
};

struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec3 cameraPosition;
    Vec3 cameraNormal;
    float u;
    float v;
    float fileU;
    float fileV;
    // The draw pass's projection of cameraPosition with u, v, for the frame and texture path
    // that screenStamp names (raster/projection.h); nothing else reads them.
    ClipVertex screen;
    uint64_t screenStamp;
};

struct Face {
    Vertex* a;
    Vertex* b;
    Vertex* c;
    Vec3 normal;
    Vec3 cameraNormal;  // see MeshObject::faceNormalsByTurn
    uint32_t depthKey;
    uint8_t flags;
    uint8_t* texture;
};

struct MeshObject {
    char* name;
    uint32_t id;
    Vertex* vertices;
    Face* faces;
    uint32_t vertexCount;
    uint32_t faceCount;
    uint16_t state;
    uint16_t renderFlags;
    char* materialName;
    Vec3 meshOrigin;
    Matrix3 meshAxes;
    Vec3 pivot;
    Vec3 position;
    Quaternion rotation;
    Vec3 scale;
    Matrix3 matrix;
    Matrix3 rotationMatrix;
    MeshObject* morphFrom;
    MeshObject* morphTo;
    float morphWeight;
    // Kept by the renderer: the box around the vertex positions, found when the scene is
    // activated (boundsKnown is false when a position is not finite), and whether this frame's
    // pass into camera space left the mesh out because it lies wholly at or before the near
    // plane, where collection could gather none of its faces.
    Vec3 boundsMin;
    Vec3 boundsMax;
    bool boundsKnown;
    bool beforeNearPlane;
    // Set by the same pass: its projection put no vertex beyond an edge of the frame, so no
    // face can lie wholly beyond one. False when the pass did not find out.
    bool noCornerBeyondEdge;
    // Set by the same pass for a mesh that is not morphing: its turn into camera space, with
    // which collection turns the normals of only the faces its near test keeps. Otherwise
    // (a morphing mesh, whose normals are blends, or faces set up by hand) the faces'
    // cameraNormal holds the turned normals.
    bool faceNormalsByTurn;
    WideMatrix cameraTurn;
    // Set when the scene is activated: a constant record of each face, from its corners'
    // positions and its normal, which do not change once loaded; facePlanesSerial names the
    // activation they belong to. With facingByPlane (set by the pass into camera space for a
    // mesh that is not morphing) and facingBound, collection decides most back-face tests from
    // them and does the full test only near the edge.
    FacePlane* facePlanes;
    uint64_t facePlanesSerial;
    bool facingByPlane;
    FacingBound facingBound;
};

struct Material {
    char* name;
    char* mapFile;
    uint8_t* texture;
    Material* next;
};

struct Light {
    char* name;
    uint32_t id;
    Vertex vertex;
    Face face;
};

struct Camera {
    char* name;
    uint32_t id;
    Vec3 position;
    Vec3 target;
    float roll;
    float fov;
    Matrix3 viewMatrix;
};

struct SceneNode {
    uint16_t type;
    void* object;
    SceneNode* next;
    SceneNode* prev;
};

struct ObjectTracks {
    Track* position;
    Track* rotation;
    Track* scale;
    Track* hide;
    Track* morph;
};

struct CameraTracks {
    Track* position;
    Track* roll;
    Track* fov;
};

struct PointTracks {
    Track* position;
};

struct HierarchyNode {
    uint16_t kind;
    uint16_t nodeId;
    void* object;
    void* tracks;
    HierarchyNode* firstChild;
    HierarchyNode* nextSibling;
    HierarchyNode* next;
    HierarchyNode* prev;
};

struct Scene {
    SceneNode* nodes;
    HierarchyNode* hierarchy;
    Material* materials;
    Material* flareMaterial;
    uint32_t faceCount;
    uint32_t lightCount;
    Camera* camera;
    uint16_t firstFrame;
    uint16_t lastFrame;
    float frameSpan;
    uint16_t flareSize;
    uint8_t* palette;
};

// Called by the loader as it begins each scene, when set: a room that keeps a copy of a scene's
// head (the renderer's ActiveScene) sets it to let go of the copy's lists there, so the loader
// needs nothing of the rooms that use its scenes.
inline void (*SceneHeadReset)() = nullptr;
