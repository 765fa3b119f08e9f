// Scene activation and the per-frame update: animation, hierarchy, view matrix, camera space.
#include "render/render.h"

#include <algorithm>
#include <cmath>

#include "anim/portable_math.h"
#include "anim/track_eval.h"
#include "anim/vecmath.h"
#include "display/display.h"
#include "raster/projection.h"
#include "render/collect.h"
#include "render/wide_matrix.h"

Scene ActiveScene;
float FrameTime;
float ProjScaleX;
float ProjScaleY;
FrameContext RenderFrame;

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
            m.faceNormalsByTurn = false;
        }
    }

    PrepareFacePlanes(*scene);
    ComputeProjection();
    // Until now the copy held nothing; from now on each scene the loader begins resets it.
    SceneHeadReset = ResetActiveScene;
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

// The loops over a mesh's vertices below write MatTransform out for one point at a time with
// the mesh's turn widened (render/wide_matrix.h).

// c * 128.0 + 127.0 rounded once into a float, written in float arithmetic: c * 128 is exact in
// either precision, and one float sum of two floats is the double sum rounded once. Written in
// double from a float just rounded out of a double pair, GCC 12's vectoriser drops that
// rounding (it computed u and v from the unrounded products, one texel row off in a frame of
// the show); in float there is no rounding to drop.
static inline float EnvCoordinate(float c) {
    return c * 128.0f + 127.0f;
}

// SetEnvCoordinates with the first two rows of n written out.
static inline void SetEnvCoordinatesWide(const WideMatrix& n, Vertex& vertex) {
    const double x = vertex.normal.x, y = vertex.normal.y, z = vertex.normal.z;
    const float cx = RowX(n, x, y, z);
    const float cy = RowY(n, x, y, z);
    vertex.cameraNormal.x = cx;
    vertex.cameraNormal.y = cy;
    vertex.u = EnvCoordinate(cx);
    vertex.v = EnvCoordinate(cy);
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

// Each vertex into camera space and at once projected for the path the mesh's faces take, so
// that collection finds every corner it can gather projected for this frame.
// Returns the outcodes found over all of them.
template <bool Perspective>
static uint64_t TransformAndProject(const WideMatrix& a, const Vec3& o, Vertex* vertices,
                                    uint32_t count) {
    // A copy the stores into the vertices cannot alias, so its fields stay in registers.
    const ProjectionFrame frame = RenderFrame.projection;
    uint64_t findings = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TransformPoint(a, vertices[i].position, o, vertices[i].cameraPosition);
        ProjectToScreen<Perspective>(vertices[i], frame);
        findings |= vertices[i].screenStamp;
    }
    return findings & kScreenOutcodes;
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
    m.noCornerBeyondEdge = false;
    m.facingByPlane = false;
    if (m.beforeNearPlane) {
        return;
    }
    m.faceNormalsByTurn = false;
    if ((m.state & STATE_MORPH) != 0) {
        TransformMorphMesh(m, a, n, o);
        if (m.vertices != nullptr) {
            ProjectVertices(m.vertices, m.vertexCount, (m.renderFlags & RENDER_PERSPECTIVE) != 0);
        }
        return;
    }
    const WideMatrix wa = Widen(a);
    // The environment's u, v first: the projection below reads them.
    if ((m.renderFlags & RENDER_ENVMAP) != 0 && m.vertices != nullptr) {
        const WideMatrix wn = Widen(n);
        Vertex* const vertices = m.vertices;
        const uint32_t count = m.vertexCount;
        for (uint32_t i = 0; i < count; ++i) {
            SetEnvCoordinatesWide(wn, vertices[i]);
        }
    }
    if (m.vertices != nullptr) {
        const uint64_t outcodes =
            (m.renderFlags & RENDER_PERSPECTIVE) != 0
                ? TransformAndProject<true>(wa, o, m.vertices, m.vertexCount)
                : TransformAndProject<false>(wa, o, m.vertices, m.vertexCount);
        m.noCornerBeyondEdge = outcodes == 0;
    }
    // The face normals are turned by collection, for the faces that pass its near test.
    m.cameraTurn = wa;
    m.faceNormalsByTurn = true;
    BeginFacingBound(m, wa, o);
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
    // After the animation, which may change the field of view: the frame's projection factors.
    RenderFrame.projScaleX = ProjScaleX;
    RenderFrame.projScaleY = ProjScaleY;
    BeginProjectedFrame(RenderFrame);
    if (ActiveScene.camera == nullptr) {
        return;  // only a tool loads a scene without a camera; there is no camera space
    }
    TransformToCamera(*ActiveScene.camera);
}
