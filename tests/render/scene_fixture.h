// Scenes built by hand for the renderer tests: records kept in deques so that the pointers
// between them stay valid while the scene grows.
#pragma once
#include <array>
#include <deque>
#include <vector>

#include "anim/track.h"
#include "anim/vecmath.h"
#include "records/scene.h"

// Builds a complete scene in memory that the tests hand to ActivateScene through the public scene
// member. Adding a mesh, camera or light stores the record, appends it to a flat node list and to
// a hierarchy list, and pairs it there with an empty or default track set. A test then looks that
// set up through TracksOf or NodeOf, hangs keyed tracks on it and links parents with Adopt, before
// activating and running frames. Everything handed out belongs to this object and dies with it.
class TestScene {
  public:
    TestScene() { MatSet(1, 0, 0, 0, 1, 0, 0, 0, 1, identity_); }

    Scene scene = {};

    // A mesh with unit scale and identity rotation keys (unless told otherwise), the given
    // vertices and faces (corner indices), all faces affine.
    MeshObject& AddMesh(const std::vector<Vec3>& positions,
                        const std::vector<std::array<int, 3>>& faces, bool withScale = true) {
        MeshObject& m = meshes_.emplace_back();
        m = {};
        // Sized once and never grown afterwards: the faces below keep pointers into this array,
        // which a reallocation would leave dangling.
        std::vector<Vertex>& v = vertexArrays_.emplace_back(positions.size(), Vertex{});
        for (size_t i = 0; i < positions.size(); ++i) {
            v[i].position = positions[i];
        }
        std::vector<Face>& f = faceArrays_.emplace_back(faces.size(), Face{});
        for (size_t i = 0; i < faces.size(); ++i) {
            // Indices are not checked, so each must be below positions.size(); repeats are fine
            // and give a degenerate face, as {0, 1, 1} does.
            f[i].a = &v[faces[i][0]];
            f[i].b = &v[faces[i][1]];
            f[i].c = &v[faces[i][2]];
            f[i].flags = RENDER_AFFINE;
        }
        m.vertices = v.empty() ? nullptr : v.data();
        m.faces = f.empty() ? nullptr : f.data();
        m.vertexCount = static_cast<uint32_t>(v.size());
        m.faceCount = static_cast<uint32_t>(f.size());
        m.renderFlags = RENDER_AFFINE;
        ObjectTracks& t = objectTracks_.emplace_back();
        t = {};
        // Without a scale track the mesh collapses in the update: each vertex lands on the mesh's
        // position.
        if (withScale) {
            t.scale = VectorTrack({{0, {1, 1, 1}}});
        }
        t.rotation = RotationTrack({{0, {0, 0, 0, 1}}});
        AddNode(NODE_MESH, &m);
        AddHierarchy(HIER_OBJECT, &m, &t);
        // A running total over the scene; a light adds one more for its own face.
        scene.faceCount += m.faceCount;
        return m;
    }

    // Pass only a mesh added to this scene: the search falls back to the first mesh's tracks
    // instead of reporting a miss.
    ObjectTracks& TracksOf(const MeshObject& m) {
        for (HierarchyNode& h : hierarchy_) {
            if (h.object == &m) {
                return *static_cast<ObjectTracks*>(h.tracks);
            }
        }
        return objectTracks_.front();
    }
    // The kind is part of the key because a camera is entered twice with the same object pointer,
    // once as HIER_CAMERA and once as HIER_TARGET.
    HierarchyNode& NodeOf(const void* object, uint16_t kind) {
        for (HierarchyNode& h : hierarchy_) {
            if (h.object == object && h.kind == kind) {
                return h;
            }
        }
        return hierarchy_.front();
    }

    Camera& AddCamera(Vec3 position, Vec3 target, float fov = 45, float roll = 0) {
        Camera& c = cameras_.emplace_back();
        c = {};
        c.position = position;
        c.target = target;
        c.fov = fov;
        c.roll = roll;
        CameraTracks& t = cameraTracks_.emplace_back();
        t = {};
        PointTracks& pt = pointTracks_.emplace_back();
        pt = {};
        AddNode(NODE_CAMERA, &c);
        AddHierarchy(HIER_CAMERA, &c, &t);
        AddHierarchy(HIER_TARGET, &c, &pt);
        // The first camera added becomes the active one; later ones are only listed.
        if (scene.camera == nullptr) {
            scene.camera = &c;
        }
        return c;
    }

    Light& AddLight(Vec3 position) {
        Light& l = lights_.emplace_back();
        l = {};
        l.vertex.position = position;
        // All three corners are the light's own vertex, so these pointers refer into this very
        // record; a copy of it would still point here.
        l.face.a = l.face.b = l.face.c = &l.vertex;
        l.face.flags = RENDER_FLARE;
        PointTracks& pt = pointTracks_.emplace_back();
        pt = {};
        AddNode(NODE_LIGHT, &l);
        AddHierarchy(HIER_LIGHT, &l, &pt);
        scene.faceCount += 1;
        scene.lightCount += 1;
        return l;
    }

    // Makes child the first child of parent, as the loader does.
    void Adopt(HierarchyNode& parent, HierarchyNode& child) {
        // The old first child must be saved before it is overwritten. Adopting A and then B gives
        // the order B, A. Adopting the same child twice running would make it its own sibling.
        child.nextSibling = parent.firstChild;
        parent.firstChild = &child;
    }

    struct VectorKey {
        uint16_t frame;
        Vec3 value;
    };
    // The key array is sized from the list up front, then filled in list order and finished. The
    // scene keeps ownership of the returned track.
    Track* VectorTrack(std::initializer_list<VectorKey> keys, uint16_t mode = 0) {
        Track& t = NewTrack(static_cast<int32_t>(keys.size()), mode);
        for (const VectorKey& k : keys) {
            TrackAddVectorKey(t, k.value.x, k.value.y, k.value.z, k.frame, KeyParams{});
        }
        TrackFinish(t);
        return &t;
    }
    struct RotationKey {
        uint16_t frame;
        Quaternion value;
    };
    // Components go in as given, x, y, z, w, with no normalising here. A turn of 90 degrees about
    // y is {0, h, 0, h} with h = sin 45 degrees, about 0.707.
    Track* RotationTrack(std::initializer_list<RotationKey> keys) {
        Track& t = NewTrack(static_cast<int32_t>(keys.size()), 0);
        for (const RotationKey& k : keys) {
            TrackAddRotationKey(t, k.value.x, k.value.y, k.value.z, k.value.w, k.frame,
                                KeyParams{});
        }
        TrackFinish(t);
        return &t;
    }
    struct ScalarKey {
        uint16_t frame;
        float value;
    };
    // For a field of view the number of keys matters: one key changes the camera's fov but leaves
    // the projection factors of activation, while two keys have them recomputed.
    Track* ScalarTrack(std::initializer_list<ScalarKey> keys) {
        Track& t = NewTrack(static_cast<int32_t>(keys.size()), 0);
        for (const ScalarKey& k : keys) {
            TrackAddScalarKey(t, k.value, k.frame, KeyParams{});
        }
        TrackFinish(t);
        return &t;
    }
    struct MorphKey {
        uint16_t frame;
        MeshObject* shape;
    };
    // Shapes are held by pointer, so they must live as long as the track; meshes of the same scene
    // do.
    Track* MorphTrack(std::initializer_list<MorphKey> keys) {
        Track& t = NewTrack(static_cast<int32_t>(keys.size()), 0);
        for (const MorphKey& k : keys) {
            TrackAddMorphKey(t, k.shape, k.frame, KeyParams{});
        }
        TrackFinish(t);
        return &t;
    }
    // Each key flips visibility, so only frames are stored: {10, 20} shows the mesh at 0, hides it
    // at 10 and 15 and shows it again at 20.
    Track* HideTrack(std::initializer_list<uint16_t> frames) {
        Track& t = NewTrack(static_cast<int32_t>(frames.size()), 0);
        int i = 0;
        for (uint16_t f : frames) {
            t.keys[i++].frame = f;
        }
        // Takes the last key as the latest, so frames must be given in ascending order; an empty
        // list gives 0.
        t.lastFrame = t.keyCount > 0 ? t.keys[t.keyCount - 1].frame : 0;
        t.cursor = 0;
        return &t;
    }

    ~TestScene() {
        for (Track& t : tracks_) {
            delete[] t.keys;
        }
    }

  private:
    Track& NewTrack(int32_t keyCount, uint16_t mode) {
        Track& t = tracks_.emplace_back();
        t = {};
        // Set after the clearing above, which would otherwise wipe it.
        t.mode = mode;
        TrackInit(t, keyCount);
        return t;
    }
    void AddNode(uint16_t type, void* object) {
        SceneNode& n = nodes_.emplace_back();
        n = {};
        n.type = type;
        n.object = object;
        if (!nodes_.empty() && nodes_.size() > 1) {
            // The new node is already in the deque, so the previous tail sits at size - 2.
            SceneNode& prev = nodes_[nodes_.size() - 2];
            prev.next = &n;
            n.prev = &prev;
        }
        scene.nodes = &nodes_.front();
    }
    void AddHierarchy(uint16_t kind, void* object, void* tracks) {
        HierarchyNode& h = hierarchy_.emplace_back();
        h = {};
        h.kind = kind;
        // Ids count entries from 0 in order of adding: a camera added first takes 0 and its target
        // 1, and a mesh after it 2.
        h.nodeId = static_cast<uint16_t>(hierarchy_.size() - 1);
        h.object = object;
        h.tracks = tracks;
        if (hierarchy_.size() > 1) {
            HierarchyNode& prev = hierarchy_[hierarchy_.size() - 2];
            // This chain holds every entry in order of adding; Adopt leaves it alone and changes
            // only the child and sibling links.
            prev.next = &h;
            h.prev = &prev;
        }
        scene.hierarchy = &hierarchy_.front();
    }

    Matrix3 identity_;
    std::deque<MeshObject> meshes_;
    std::deque<std::vector<Vertex>> vertexArrays_;
    std::deque<std::vector<Face>> faceArrays_;
    std::deque<ObjectTracks> objectTracks_;
    std::deque<CameraTracks> cameraTracks_;
    std::deque<PointTracks> pointTracks_;
    std::deque<Camera> cameras_;
    std::deque<Light> lights_;
    std::deque<SceneNode> nodes_;
    std::deque<HierarchyNode> hierarchy_;
    std::deque<Track> tracks_;
};
