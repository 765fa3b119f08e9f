// Scene activation and the per-frame update: animation, hierarchy, view matrix, camera space.
#include "render/render.h"

#include <algorithm>
#include <cmath>

#include "anim/portable_math.h"
#include "anim/track_eval.h"
#include "anim/vecmath.h"
#include "display/display.h"
#include "render/collect.h"

Scene ActiveScene;
float FrameTime;

// Screen columns and rows per unit of x/z and y/z for the active camera's field of view. A
// field of view whose tangent is zero or not finite would give infinite factors; the last
// usable ones stay instead.
static void ComputeProjection() {
    if (ActiveScene.camera == nullptr) {
        return;
    }
    const double f = ActiveScene.camera->fov;
    const float h = static_cast<float>(PortableTan(f * 0.5 / 180.0 * PI_APPROX));
    if (h == 0.0f || !std::isfinite(h)) {
        return;
    }
    ProjScaleX = static_cast<float>(static_cast<double>(ScreenWidth) * 0.5 / h);
    ProjScaleY = static_cast<float>(static_cast<double>(ScreenHeight) * 0.5 / 0.75 / h);
}

// The box around a mesh's vertex positions, which do not change once the scene is loaded.
static void FindBounds(MeshObject& m) {
    m.boundsKnown = false;
    if (m.vertices == nullptr || m.vertexCount == 0) {
        return;
    }
    Vec3 lo = m.vertices[0].position;
    Vec3 hi = lo;
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
        const Vec3& p = m.vertices[i].position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    m.boundsMin = lo;
    m.boundsMax = hi;
    m.boundsKnown = true;
}

void ActivateScene(Scene* scene) {
    ActiveScene = *scene;
    ActiveScene.palette = nullptr;

    AllocateSortLists(scene->faceCount);
    for (SceneNode* node = scene->nodes; node != nullptr; node = node->next) {
        if (node->type == NODE_MESH && node->object != nullptr) {
            MeshObject& m = *static_cast<MeshObject*>(node->object);
            FindBounds(m);
            m.beforeNearPlane = false;
        }
    }

    ComputeProjection();
    if (BytesPerPixel == 1 && scene->palette != nullptr) {
        UploadPalette(scene->palette);
    }
}

void ResetActiveScene() {
    ActiveScene.nodes = nullptr;
    ActiveScene.hierarchy = nullptr;
    ActiveScene.materials = nullptr;
    ActiveScene.flareMaterial = nullptr;
    ActiveScene.lightCount = 0;
    ActiveScene.faceCount = 0;
}

void ComputeViewMatrix(Camera& camera) {
    Vec3 d;
    VecSub(camera.target, camera.position, d);
    const float len = VecLength(d);
    if (len == 0.0f) {
        // Eye and target coincide: there is no line of sight. Keep last frame's matrix, or
        // look straight ahead when there has never been one.
        bool empty = true;
        for (float e : camera.viewMatrix.m) {
            empty = empty && e == 0.0f;
        }
        if (empty) {
            MatSet(1, 0, 0, 0, 1, 0, 0, 0, 1, camera.viewMatrix);
        }
        return;
    }
    const double yaw = -PortableAtan2(static_cast<double>(d.x), static_cast<double>(d.z));
    const double pitch = PortableAsin(static_cast<double>(d.y) / len);
    const double roll = camera.roll;
    const double sy = PortableSin(yaw), cy = PortableCos(yaw);
    const double sp = PortableSin(pitch), cp = PortableCos(pitch);
    const double sr = PortableSin(roll), cr = PortableCos(roll);
    MatSet(static_cast<float>(cy * cr + sy * sp * sr), static_cast<float>(cp * sr),
           static_cast<float>(sy * cr - cy * sp * sr), static_cast<float>(sy * sp * cr - cy * sr),
           static_cast<float>(cp * cr), static_cast<float>(-cy * sp * cr - sy * sr),
           static_cast<float>(-sy * cp), static_cast<float>(sp), static_cast<float>(cy * cp),
           camera.viewMatrix);
}

static void AnimateObject(MeshObject& m, ObjectTracks* tracks, float t) {
    if (tracks != nullptr) {
        EvalVectorTrack(tracks->position, t, m.position);
        EvalRotationTrack(tracks->rotation, t, m.rotation);
        EvalVectorTrack(tracks->scale, t, m.scale);
        EvalHideTrack(tracks->hide, t, m.state);
        EvalMorphTrack(tracks->morph, t, m);
    }
    QuatNormalize(m.rotation);
    QuatToMatrix(m.rotation, m.rotationMatrix);
    MatCopy(m.rotationMatrix, m.matrix);
    MatScaleColumns(m.matrix, m.scale);
}

// Pass 1: every track of every node at time t.
static void AnimateNodes(float t) {
    for (HierarchyNode* node = ActiveScene.hierarchy; node != nullptr; node = node->next) {
        if (node->object == nullptr) {
            continue;
        }
        switch (node->kind) {
            case HIER_OBJECT:
                AnimateObject(*static_cast<MeshObject*>(node->object),
                              static_cast<ObjectTracks*>(node->tracks), t);
                break;
            case HIER_CAMERA: {
                Camera& c = *static_cast<Camera*>(node->object);
                const CameraTracks* tracks = static_cast<CameraTracks*>(node->tracks);
                if (tracks == nullptr) {
                    break;
                }
                EvalVectorTrack(tracks->position, t, c.position);
                EvalScalarTrack(tracks->roll, t, c.roll);
                EvalScalarTrack(tracks->fov, t, c.fov);
                if (tracks->fov != nullptr && tracks->fov->keyCount > 1) {
                    ComputeProjection();
                }
                break;
            }
            case HIER_TARGET: {
                const PointTracks* tracks = static_cast<PointTracks*>(node->tracks);
                if (tracks != nullptr) {
                    EvalVectorTrack(tracks->position, t,
                                    static_cast<Camera*>(node->object)->target);
                }
                break;
            }
            case HIER_LIGHT: {
                const PointTracks* tracks = static_cast<PointTracks*>(node->tracks);
                if (tracks != nullptr) {
                    EvalVectorTrack(tracks->position, t,
                                    static_cast<Light*>(node->object)->vertex.position);
                }
                break;
            }
            default:
                break;
        }
    }
}

// p = parent matrix * p + parent position, in place.
static void PlaceInParent(const MeshObject& parent, Vec3& p) {
    Vec3 turned;
    MatTransform(parent.matrix, p, turned);
    VecAdd(turned, parent.position, p);
}

// Pass 2: parents hand their transform down to their children, in place.
static void ComposeHierarchy() {
    for (HierarchyNode* node = ActiveScene.hierarchy; node != nullptr; node = node->next) {
        if (node->object == nullptr) {
            continue;
        }
        if (node->kind == HIER_OBJECT) {
            const MeshObject& p = *static_cast<MeshObject*>(node->object);
            for (HierarchyNode* child = node->firstChild; child != nullptr;
                 child = child->nextSibling) {
                if (child->object == nullptr) {
                    continue;
                }
                switch (child->kind) {
                    case HIER_OBJECT: {
                        MeshObject& c = *static_cast<MeshObject*>(child->object);
                        Matrix3 product;
                        MatMultiply(p.matrix, c.matrix, product);
                        MatCopy(product, c.matrix);
                        PlaceInParent(p, c.position);
                        break;
                    }
                    case HIER_CAMERA:
                        PlaceInParent(p, static_cast<Camera*>(child->object)->position);
                        break;
                    case HIER_TARGET:
                        PlaceInParent(p, static_cast<Camera*>(child->object)->target);
                        break;
                    case HIER_LIGHT:
                        PlaceInParent(p, static_cast<Light*>(child->object)->vertex.position);
                        break;
                    default:
                        break;
                }
            }
        } else if (node->kind == HIER_CAMERA) {
            const Camera& cam = *static_cast<Camera*>(node->object);
            for (HierarchyNode* child = node->firstChild; child != nullptr;
                 child = child->nextSibling) {
                if (child->kind == HIER_LIGHT && child->object != nullptr) {
                    Vec3& lp = static_cast<Light*>(child->object)->vertex.position;
                    VecAdd(lp, cam.position, lp);
                }
            }
        }
    }
}

static void SetEnvCoordinates(Vertex& vertex, const Matrix3& n, const Vec3& normal) {
    float xy[2];
    MatTransformXY(n, normal, xy);
    vertex.cameraNormal.x = xy[0];
    vertex.cameraNormal.y = xy[1];
    vertex.u = static_cast<float>(static_cast<double>(xy[0]) * 128.0 + 127.0);
    vertex.v = static_cast<float>(static_cast<double>(xy[1]) * 128.0 + 127.0);
}

// The morph blend of element i: from F and T where they have one, the mesh's own otherwise,
// so shapes with fewer vertices or faces than the mesh are never read past their end.
static void BlendVec(const Vec3* from, const Vec3* to, const Vec3& own, float w, Vec3& out) {
    VecCombine(from != nullptr ? *from : own, to != nullptr ? *to : own, w,
               static_cast<float>(1.0 - w), out);
}

static void TransformMorphMesh(MeshObject& m, const Matrix3& a, const Matrix3& n, const Vec3& o) {
    const MeshObject* f = m.morphFrom;
    const MeshObject* t = m.morphTo;
    const float w = m.morphWeight;
    const bool env = (m.renderFlags & RENDER_ENVMAP) != 0;
    const uint32_t vertexCount = (m.vertices != nullptr) ? m.vertexCount : 0;
    const uint32_t faceCount = (m.faces != nullptr) ? m.faceCount : 0;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Vertex& vertex = m.vertices[i];
        const Vertex* fv = (f != nullptr && f->vertices != nullptr && i < f->vertexCount)
                               ? &f->vertices[i]
                               : nullptr;
        const Vertex* tv = (t != nullptr && t->vertices != nullptr && i < t->vertexCount)
                               ? &t->vertices[i]
                               : nullptr;
        Vec3 blend, turned;
        BlendVec(fv ? &fv->position : nullptr, tv ? &tv->position : nullptr, vertex.position, w,
                 blend);
        MatTransform(a, blend, turned);
        VecAdd(turned, o, vertex.cameraPosition);
        if (env) {
            BlendVec(fv ? &fv->normal : nullptr, tv ? &tv->normal : nullptr, vertex.normal, w,
                     blend);
            SetEnvCoordinates(vertex, n, blend);
        }
    }
    for (uint32_t i = 0; i < faceCount; ++i) {
        Face& face = m.faces[i];
        const Face* ff =
            (f != nullptr && f->faces != nullptr && i < f->faceCount) ? &f->faces[i] : nullptr;
        const Face* tf =
            (t != nullptr && t->faces != nullptr && i < t->faceCount) ? &t->faces[i] : nullptr;
        Vec3 blend;
        BlendVec(ff ? &ff->normal : nullptr, tf ? &tf->normal : nullptr, face.normal, w, blend);
        MatTransform(a, blend, face.cameraNormal);
    }
}

// The loops over a mesh's vertices and faces take two points at a time, one in each lane of a
// pair of doubles: lane k of every pair below belongs to point k. Each lane does exactly
// MatTransform's operations in its order (a row product left to right in double, rounded once
// into a float; then VecAdd's sum for a position), so pairing the points changes no bit.
typedef double DoublePair __attribute__((vector_size(16)));

// A matrix for such a loop: every element widened once and held in both lanes.
struct PairMatrix {
    DoublePair m[9];
};

static PairMatrix SplatMatrix(const Matrix3& a) {
    PairMatrix w;
    for (int i = 0; i < 9; ++i) {
        w.m[i] = DoublePair{a.m[i], a.m[i]};
    }
    return w;
}

// Row r of a applied to both points.
static inline DoublePair TurnRow(const PairMatrix& a, int r, DoublePair x, DoublePair y,
                                 DoublePair z) {
    return a.m[3 * r] * x + a.m[3 * r + 1] * y + a.m[3 * r + 2] * z;
}

// The x, y and z of two points, widened.
struct PointPair {
    DoublePair x, y, z;
};

static inline PointPair Pair(const Vec3& p0, const Vec3& p1) {
    return {DoublePair{p0.x, p1.x}, DoublePair{p0.y, p1.y}, DoublePair{p0.z, p1.z}};
}

static inline float Lane(DoublePair v, int k) {
    return static_cast<float>(v[k]);
}

// out0 = a * p0 + o and out1 = a * p1 + o.
static inline void TransformPoints(const PairMatrix& a, const Vec3& o, const Vec3& p0,
                                   const Vec3& p1, Vec3& out0, Vec3& out1) {
    const PointPair p = Pair(p0, p1);
    const DoublePair tx = TurnRow(a, 0, p.x, p.y, p.z);
    const DoublePair ty = TurnRow(a, 1, p.x, p.y, p.z);
    const DoublePair tz = TurnRow(a, 2, p.x, p.y, p.z);
    out0 = {static_cast<float>(static_cast<double>(Lane(tx, 0)) + o.x),
            static_cast<float>(static_cast<double>(Lane(ty, 0)) + o.y),
            static_cast<float>(static_cast<double>(Lane(tz, 0)) + o.z)};
    out1 = {static_cast<float>(static_cast<double>(Lane(tx, 1)) + o.x),
            static_cast<float>(static_cast<double>(Lane(ty, 1)) + o.y),
            static_cast<float>(static_cast<double>(Lane(tz, 1)) + o.z)};
}

// out0 = a * p0 and out1 = a * p1.
static inline void TransformDirections(const PairMatrix& a, const Vec3& p0, const Vec3& p1,
                                       Vec3& out0, Vec3& out1) {
    const PointPair p = Pair(p0, p1);
    const DoublePair tx = TurnRow(a, 0, p.x, p.y, p.z);
    const DoublePair ty = TurnRow(a, 1, p.x, p.y, p.z);
    const DoublePair tz = TurnRow(a, 2, p.x, p.y, p.z);
    out0 = {Lane(tx, 0), Lane(ty, 0), Lane(tz, 0)};
    out1 = {Lane(tx, 1), Lane(ty, 1), Lane(tz, 1)};
}

// c * 128.0 + 127.0 rounded once into a float, written in float arithmetic: c * 128 is exact in
// either precision, and one float sum of two floats is the double sum rounded once. Written in
// double from a float just rounded out of a double pair, GCC 12's vectoriser drops that
// rounding (it computed u and v from the unrounded products, one texel row off in a frame of
// the show); in float there is no rounding to drop.
static inline float EnvCoordinate(float c) {
    return c * 128.0f + 127.0f;
}

// SetEnvCoordinates of two vertices: the first two rows of n applied to their normals.
static inline void SetEnvCoordinatesPair(const PairMatrix& n, Vertex& v0, Vertex& v1) {
    const PointPair p = Pair(v0.normal, v1.normal);
    const DoublePair nx = TurnRow(n, 0, p.x, p.y, p.z);
    const DoublePair ny = TurnRow(n, 1, p.x, p.y, p.z);
    Vertex* const vertex[2] = {&v0, &v1};
    for (int k = 0; k < 2; ++k) {
        const float x = Lane(nx, k), y = Lane(ny, k);
        vertex[k]->cameraNormal.x = x;
        vertex[k]->cameraNormal.y = y;
        vertex[k]->u = EnvCoordinate(x);
        vertex[k]->v = EnvCoordinate(y);
    }
}

// The margin of the near-plane test below, relative to the largest term of a camera-space z:
// far above the rounding of the vertex transform (a float product sum rounded twice, under
// 2^-23 of that term) and of the test's own sums in double.
static constexpr double kNearBoundMargin = 1.0 / (1 << 20);

// Whether every vertex of m gets a camera-space z at or before the near plane, from the
// largest z over the mesh's box: z = row 2 of a applied to the position, plus o.z. Non-finite
// terms make the sums NaN or infinite, and the answer no.
static bool WhollyBeforeNearPlane(const MeshObject& m, const Matrix3& a, const Vec3& o) {
    if (!m.boundsKnown || (m.state & STATE_MORPH) != 0) {
        return false;  // a morphing mesh's positions are its shapes', not its own
    }
    const float lo[3] = {m.boundsMin.x, m.boundsMin.y, m.boundsMin.z};
    const float hi[3] = {m.boundsMax.x, m.boundsMax.y, m.boundsMax.z};
    double top = o.z;
    double magnitude = std::fabs(static_cast<double>(o.z));
    for (int j = 0; j < 3; ++j) {
        const double r = a.m[6 + j];
        top += std::max(r * lo[j], r * hi[j]);
        magnitude += std::fabs(r) * std::max(std::fabs(lo[j]), std::fabs(hi[j]));
    }
    return top + magnitude * kNearBoundMargin <= NearPlaneZ;
}

static void TransformMesh(MeshObject& m, const Camera& cam) {
    const Matrix3& v = cam.viewMatrix;
    Matrix3 a, n;
    MatMultiply(v, m.matrix, a);
    MatMultiply(v, m.rotationMatrix, n);
    Vec3 rel, o;
    VecSub(m.position, cam.position, rel);
    MatTransform(v, rel, o);

    // A mesh wholly at or before the near plane has no face to gather: its camera-space
    // values are not needed this frame.
    m.beforeNearPlane = WhollyBeforeNearPlane(m, a, o);
    if (m.beforeNearPlane) {
        return;
    }
    if ((m.state & STATE_MORPH) != 0) {
        TransformMorphMesh(m, a, n, o);
        return;
    }
    // An odd last element pairs with itself: both lanes compute it, one is stored.
    const PairMatrix pa = SplatMatrix(a);
    if (m.vertices != nullptr) {
        Vertex* const vertices = m.vertices;
        const uint32_t count = m.vertexCount;
        for (uint32_t i = 0; i < count; i += 2) {
            Vertex& v0 = vertices[i];
            Vertex& v1 = vertices[i + 1 < count ? i + 1 : i];
            Vec3 out0, out1;
            TransformPoints(pa, o, v0.position, v1.position, out0, out1);
            v1.cameraPosition = out1;
            v0.cameraPosition = out0;
        }
    }
    if (m.faces != nullptr) {
        Face* const faces = m.faces;
        const uint32_t count = m.faceCount;
        for (uint32_t i = 0; i < count; i += 2) {
            Face& f0 = faces[i];
            Face& f1 = faces[i + 1 < count ? i + 1 : i];
            Vec3 out0, out1;
            TransformDirections(pa, f0.normal, f1.normal, out0, out1);
            f1.cameraNormal = out1;
            f0.cameraNormal = out0;
        }
    }
    if ((m.renderFlags & RENDER_ENVMAP) != 0 && m.vertices != nullptr) {
        const PairMatrix pn = SplatMatrix(n);
        Vertex* const vertices = m.vertices;
        const uint32_t count = m.vertexCount;
        for (uint32_t i = 0; i < count; i += 2) {
            SetEnvCoordinatesPair(pn, vertices[i], vertices[i + 1 < count ? i + 1 : i]);
        }
    }
}

// Pass 3: visible meshes and lights into camera space.
static void TransformToCamera(const Camera& cam) {
    for (HierarchyNode* node = ActiveScene.hierarchy; node != nullptr; node = node->next) {
        if (node->object == nullptr) {
            continue;
        }
        if (node->kind == HIER_OBJECT) {
            MeshObject& m = *static_cast<MeshObject*>(node->object);
            if ((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) == 0) {
                TransformMesh(m, cam);
            }
        } else if (node->kind == HIER_LIGHT) {
            Light& l = *static_cast<Light*>(node->object);
            Vec3 rel;
            VecSub(l.vertex.position, cam.position, rel);
            MatTransform(cam.viewMatrix, rel, l.vertex.cameraPosition);
        }
    }
}

void AnimateScene() {
    AnimateNodes(FrameTime);
    ComposeHierarchy();
    if (ActiveScene.camera != nullptr) {
        ComputeViewMatrix(*ActiveScene.camera);
    }
}

void UpdateScene() {
    AnimateScene();
    if (ActiveScene.camera == nullptr) {
        return;  // only a tool loads a scene without a camera; there is no camera space
    }
    TransformToCamera(*ActiveScene.camera);
}
