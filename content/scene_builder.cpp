/*
 * Builds textured triangle meshes and serialises a scene description into the nested chunks of a
 * 3DS file. The primitives append vertices, texels and faces to a MeshDesc, with faces passing
 * through AddFace, which turns each triangle by a reference point, so a shape need not work out
 * its own winding. Node places a mesh and returns an index that later nodes use as their parent
 * link. WriteScene then walks the finished description, static objects first and keyframe nodes
 * after, in an order that must agree with those indices. A mesh must therefore be added before its
 * node, and firstFrame must be set before Node is called.
 */
#include "content/scene_builder.h"

#include "content/detmath.h"
#include "content/tds_writer.h"

namespace content {
namespace {

// The file is Z-up: every point and direction leaves with its Y and Z exchanged.
void PutPoint(TdsWriter& w, V3 p) {
    w.F32(static_cast<float>(p.x));
    w.F32(static_cast<float>(p.z));
    w.F32(static_cast<float>(p.y));
}

constexpr uint16_t kTrackOnce = 0;
constexpr uint16_t kTrackLoop = 3;
constexpr uint16_t kNodeHidden = 0x0800;

// Only non-zero shape values are stored, and the flag word ahead of them tells the reader which
// ones follow. Bit i stands for v[i], so the order of the array is part of the file format. With
// bias 0.5, easeFrom 1 and the rest zero, the flags are 0x04 + 0x10 = 0x14, followed by 0.5 and
// then 1.
void PutKeyHeader(TdsWriter& w, int frame, const KeyShape& s) {
    w.U32(static_cast<uint32_t>(frame));
    uint16_t flags = 0;
    const double v[5] = {s.tension, s.continuity, s.bias, s.easeTo, s.easeFrom};
    for (int i = 0; i < 5; ++i) {
        if (v[i] != 0) {
            flags = static_cast<uint16_t>(flags | (1u << i));
        }
    }
    w.U16(flags);
    for (int i = 0; i < 5; ++i) {
        if (v[i] != 0) {
            w.F32(static_cast<float>(v[i]));
        }
    }
}

// Shared by tracks of every key type, since only the loop setting and the key count matter here.
// The caller must write exactly keys.size() keys straight after it, because the count is all that
// tells a reader where the keys stop.
template <typename K>
void PutTrackHeader(TdsWriter& w, const TrackDesc<K>& t) {
    w.U16(t.loop ? kTrackLoop : kTrackOnce);
    w.U32(0);
    w.U32(0);
    w.U32(static_cast<uint32_t>(t.keys.size()));
}

// A track that is not present leaves no chunk at all, rather than a chunk with zero keys.
void PutVecTrack(TdsWriter& w, uint16_t id, const TrackDesc<VecKey>& t) {
    if (!t.Present()) {
        return;
    }
    w.Begin(id);
    PutTrackHeader(w, t);
    for (const VecKey& k : t.keys) {
        PutKeyHeader(w, k.frame, k.shape);
        PutPoint(w, k.value);
    }
    w.End();
}

void PutScalarTrack(TdsWriter& w, uint16_t id, const TrackDesc<ScalarKey>& t) {
    if (!t.Present()) {
        return;
    }
    w.Begin(id);
    PutTrackHeader(w, t);
    for (const ScalarKey& k : t.keys) {
        PutKeyHeader(w, k.frame, k.shape);
        w.F32(static_cast<float>(k.value));
    }
    w.End();
}

// The parent is the id of another node, or -1 for none. It goes through int16_t so that -1 is
// stored as 0xFFFF.
void PutNodeName(TdsWriter& w, const std::string& name, uint16_t flags1, int parent) {
    w.Begin(0xB010);
    w.Name(name);
    w.U16(flags1);
    w.U16(0);
    w.U16(static_cast<uint16_t>(static_cast<int16_t>(parent)));
    w.End();
}

void PutNodeId(TdsWriter& w, int id) {
    w.Begin(0xB030);
    w.U16(static_cast<uint16_t>(id));
    w.End();
}

// Vertex, texel and face counts are 16-bit in the file, so a mesh must stay at or below 65535 of
// each. The material and smoothing chunks are written before the face list is closed, because the
// format nests them inside it.
void PutMesh(TdsWriter& w, const MeshDesc& m) {
    w.Begin(0x4000);
    w.Name(m.name);
    w.Begin(0x4100);
    w.Begin(0x4110);
    w.U16(static_cast<uint16_t>(m.vertices.size()));
    for (const V3& v : m.vertices) {
        // Vertices are held relative to the mesh and leave with the origin added. The same origin
        // goes into the matrix below, so the two cancel when a loader applies the inverse;
        // changing one without the other would shift the mesh.
        PutPoint(w, v + m.origin);
    }
    w.End();
    w.Begin(0x4140);
    w.U16(static_cast<uint16_t>(m.texels.size()));
    for (const auto& t : m.texels) {
        w.F32(static_cast<float>(t[0] / 256.0));
        // Texel rows count downwards while V counts upwards, hence the minus sign. Row 64 gives
        // -0.25, which on a repeating texture is the same place as 0.75. Texels beyond 256 are
        // allowed and repeat the picture.
        w.F32(static_cast<float>(-t[1] / 256.0));
    }
    w.End();
    w.Begin(0x4160);  // local frame: unit axes at the origin
    PutPoint(w, {1, 0, 0});
    PutPoint(w, {0, 0, 1});  // the file's Y axis is our Z
    PutPoint(w, {0, 1, 0});
    PutPoint(w, m.origin);
    w.End();
    w.Begin(0x4120);
    w.U16(static_cast<uint16_t>(m.faces.size()));
    for (const Face3& f : m.faces) {
        w.U16(f.a);
        w.U16(f.b);
        w.U16(f.c);
        w.U16(7);  // edge visibility flags, as modellers write them
    }
    // One material covers the whole mesh, so the group lists every face index. An empty name
    // leaves the group out.
    if (!m.material.empty()) {
        w.Begin(0x4130);
        w.Name(m.material);
        w.U16(static_cast<uint16_t>(m.faces.size()));
        for (size_t i = 0; i < m.faces.size(); ++i) {
            w.U16(static_cast<uint16_t>(i));
        }
        w.End();
    }
    w.Begin(0x4150);
    for (size_t i = 0; i < m.faces.size(); ++i) {
        // One mask per face, with no count of its own. Each face is put in smoothing group 1, so
        // hard edges can come only from vertices that are not shared.
        w.U32(1);
    }
    w.End();
    w.End();  // face list
    w.End();  // tri-mesh
    w.End();  // object block
}

}  // namespace

// Adds to vertices and texels together, which keeps the two lists the same length and index for
// index in step. col and row are in texels of a 256-wide picture, not in 0..1.
uint16_t MeshDesc::AddVertex(V3 p, double col, double row) {
    vertices.push_back(p);
    texels.push_back({col, row});
    return static_cast<uint16_t>(vertices.size() - 1);
}

V3 MeshDesc::LoaderNormal(const Face3& f) const {
    V3 a = vertices[f.a], b = vertices[f.b], c = vertices[f.c];
    return Cross(b - a, c - a);
}

// Stores the triangle so that its LoaderNormal points towards inside, swapping two corners if it
// does not. Exchanging Y and Z on output is a mirroring, so in the file's own axes the same
// winding faces away from inside. The caller may therefore give the corners in either direction,
// but inside must lie clearly off the plane of the triangle. A triangle with no area gives a zero
// product and is stored as it came.
void MeshDesc::AddFace(uint16_t a, uint16_t b, uint16_t c, V3 inside) {
    Face3 f{a, b, c};
    V3 centroid = (vertices[a] + vertices[b] + vertices[c]) * (1.0 / 3.0);
    if (Dot(LoaderNormal(f), inside - centroid) < 0) {
        f = {a, c, b};
    }
    faces.push_back(f);
}

// The corners must run round the edge, not row by row, since the quad is cut along the a-c
// diagonal. Each half is turned on its own against the same inside point.
void MeshDesc::AddQuad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, V3 inside) {
    AddFace(a, b, c, inside);
    AddFace(a, c, d, inside);
}

// The reference is to the stored element, so geometry added through it lands in the scene
// directly. Finish with it before the next Mesh call, as adding an element may move the others.
MeshDesc& SceneDesc::Mesh(const std::string& name, const std::string& material, V3 origin) {
    meshes.push_back({});
    MeshDesc& m = meshes.back();
    m.name = name;
    m.material = material;
    m.origin = origin;
    return m;
}

int SceneDesc::Node(const std::string& object, int parent, V3 position) {
    // The file keeps each mesh where its node first puts it, as a modeller saves it; the
    // loader takes it back into the local frame through the mesh's matrix.
    for (MeshDesc& m : meshes) {
        if (m.name == object) {
            // This replaces the origin given to Mesh. If several nodes show the same mesh, the
            // last one added decides it.
            m.origin = position;
        }
    }
    ObjectNodeDesc n;
    n.object = object;
    n.parent = parent;
    // Each node starts with one key per basic track, at rest: its position, no turn about Y and
    // unit scale. Animation added later follows these keys, or replaces them.
    n.position.keys.push_back({firstFrame, position});
    n.rotation.keys.push_back({firstFrame, 0.0, {0, 1, 0}});
    n.scale.keys.push_back({firstFrame, {1, 1, 1}});
    nodes.push_back(n);
    return static_cast<int>(nodes.size() - 1);
}

// A node without geometry, for other nodes to hang from. The reserved object name matches no
// ordinary mesh, and WriteScene stores the real name in a chunk of its own.
int SceneDesc::Dummy(const std::string& name, int parent, V3 position) {
    int i = Node("$$$DUMMY", parent, position);
    nodes[static_cast<size_t>(i)].dummyName = name;
    return i;
}

// Begin and End must pair up like brackets, as each End closes the innermost open chunk. Materials
// go out before the meshes that refer to them by name.
std::vector<uint8_t> WriteScene(const SceneDesc& s) {
    TdsWriter w;
    w.Begin(0x4D4D);
    w.Begin(0x0002);
    w.U32(3);
    w.End();
    w.Begin(0x3D3D);
    w.Begin(0x3D3E);
    w.U32(3);
    w.End();
    for (const MaterialDesc& m : s.materials) {
        w.Begin(0xAFFF);
        w.Begin(0xA000);
        w.Name(m.name);
        w.End();
        w.Begin(0xA200);
        w.Begin(0xA300);
        w.Name(m.mapFile);
        w.End();
        w.End();
        w.End();
    }
    w.Begin(0x0100);  // master scale
    w.F32(1.0f);
    w.End();
    for (const MeshDesc& m : s.meshes) {
        PutMesh(w, m);
    }
    for (const LightDesc& l : s.lights) {
        w.Begin(0x4000);
        w.Name(l.name);
        w.Begin(0x4600);
        PutPoint(w, l.position);
        w.End();
        w.End();
    }
    for (const CameraDesc& c : s.cameras) {
        w.Begin(0x4000);
        w.Name(c.name);
        w.Begin(0x4700);
        PutPoint(w, c.position);
        PutPoint(w, c.target);
        w.F32(static_cast<float>(c.bank));
        w.F32(static_cast<float>(c.lens));
        w.End();
        w.End();
    }
    w.End();  // object mesh

    w.Begin(0xB000);
    w.Begin(0xB00A);
    w.U16(5);
    w.Name("DRUML");
    w.U32(static_cast<uint32_t>(s.lastFrame));
    w.End();
    w.Begin(0xB008);
    w.U32(static_cast<uint32_t>(s.firstFrame));
    w.U32(static_cast<uint32_t>(s.lastFrame));
    w.End();
    // Ids run on through object nodes, cameras and lights. Object nodes must come first and in
    // list order, because the parent values are the indices Node returned. With three nodes and
    // one camera, the nodes get 0 to 2, the camera 3, its target 4 and the first light 5.
    int id = 0;
    for (const ObjectNodeDesc& n : s.nodes) {
        w.Begin(0xB002);
        PutNodeId(w, id++);
        PutNodeName(w, n.object, n.hidden ? kNodeHidden : 0, n.parent);
        w.Begin(0xB013);
        PutPoint(w, n.pivot);
        w.End();
        if (!n.dummyName.empty()) {
            w.Begin(0xB011);
            w.Name(n.dummyName);
            w.End();
        }
        PutVecTrack(w, 0xB020, n.position);
        if (n.rotation.Present()) {
            w.Begin(0xB021);
            PutTrackHeader(w, n.rotation);
            for (const RotKey& k : n.rotation.keys) {
                PutKeyHeader(w, k.frame, k.shape);
                w.F32(static_cast<float>(k.angle));
                PutPoint(w, k.axis);
            }
            w.End();
        }
        PutVecTrack(w, 0xB022, n.scale);
        if (n.morph.Present()) {
            w.Begin(0xB026);
            PutTrackHeader(w, n.morph);
            for (const MorphKey& k : n.morph.keys) {
                PutKeyHeader(w, k.frame, k.shape);
                w.Name(k.shapeName);
            }
            w.End();
        }
        if (n.hide.Present()) {
            w.Begin(0xB029);
            PutTrackHeader(w, n.hide);
            for (int frame : n.hide.keys) {
                // A hide key is a frame and an empty flag word with no value after it, so the
                // frame itself is all the information.
                w.U32(static_cast<uint32_t>(frame));
                w.U16(0);
            }
            w.End();
        }
        w.End();
    }
    for (const CameraDesc& c : s.cameras) {
        w.Begin(0xB003);
        PutNodeId(w, id++);
        PutNodeName(w, c.name, 0, -1);
        PutVecTrack(w, 0xB020, c.positionTrack);
        PutScalarTrack(w, 0xB023, c.fov);
        PutScalarTrack(w, 0xB024, c.roll);
        w.End();
        // The target is a node of its own with its own id, tied to the camera by having the same
        // name.
        w.Begin(0xB004);
        PutNodeId(w, id++);
        PutNodeName(w, c.name, 0, -1);
        PutVecTrack(w, 0xB020, c.targetTrack);
        w.End();
    }
    for (const LightDesc& l : s.lights) {
        w.Begin(0xB005);
        PutNodeId(w, id++);
        PutNodeName(w, l.name, 0, -1);
        PutVecTrack(w, 0xB020, l.positionTrack);
        w.End();
    }
    w.End();  // keyframer
    w.End();  // main
    return w.Data();
}

// ---- primitives -------------------------------------------------------------------------

void AddBox(MeshDesc& m, V3 c, V3 h, int d, double tpu) {
    // Each side is a d x d grid with its own vertices, so every side carries the texture.
    struct Side {
        V3 n, u, v;
        double hu, hv, hn;
    };
    // hu, hv and hn are the half sizes along u, v and n, picked from h to suit the axes of each
    // side. Opposite sides share u and v, so the picture is mirrored on one of the two.
    const Side sides[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
    };
    for (const Side& s : sides) {
        // Indices start from what the mesh already holds, which lets several primitives share one
        // mesh. A box adds 6(d+1)² vertices, so d = 4 costs 150. d must be at least 1.
        uint16_t base = static_cast<uint16_t>(m.vertices.size());
        for (int j = 0; j <= d; ++j) {
            for (int i = 0; i <= d; ++i) {
                double a = (2.0 * i / d - 1.0) * s.hu, b = (2.0 * j / d - 1.0) * s.hv;
                V3 p = c + s.n * s.hn + s.u * a + s.v * b;
                // tpu is texels per unit of length, so detail stays even whatever the size of the
                // side. With hu = 10 and tpu = 2 the columns run from 0 to 40; row 0 lies at the
                // +v edge.
                m.AddVertex(p, (a + s.hu) * tpu, (s.hv - b) * tpu);
            }
        }
        for (int j = 0; j < d; ++j) {
            for (int i = 0; i < d; ++i) {
                uint16_t v0 = static_cast<uint16_t>(base + j * (d + 1) + i);
                uint16_t v1 = static_cast<uint16_t>(v0 + 1);
                // Rows are d + 1 vertices long, so the next row's next column is d + 2 further on.
                // For d = 4 the first cell is 0, 1, 6, 5.
                uint16_t v2 = static_cast<uint16_t>(v0 + d + 2);
                uint16_t v3 = static_cast<uint16_t>(v0 + d + 1);
                m.AddQuad(v0, v1, v2, v3, c);
            }
        }
    }
}

// r holds a radius for each axis, so this also makes ellipsoids. Every ring has slices + 1
// vertices: the last repeats the position of the first but carries the far texture column, so the
// picture closes without running backwards across the seam.
void AddSphere(MeshDesc& m, V3 c, V3 r, int slices, int stacks, double rep) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    for (int j = 0; j <= stacks; ++j) {
        double phi = kPi * j / stacks;
        for (int i = 0; i <= slices; ++i) {
            double th = 2 * kPi * i / slices;
            V3 p{DetSin(phi) * DetCos(th) * r.x, DetCos(phi) * r.y, DetSin(phi) * DetSin(th) * r.z};
            m.AddVertex(c + p, 256.0 * rep * i / slices, 256.0 * j / stacks);
        }
    }
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            uint16_t v0 = static_cast<uint16_t>(base + j * (slices + 1) + i);
            uint16_t v1 = static_cast<uint16_t>(v0 + 1);
            uint16_t v2 = static_cast<uint16_t>(v0 + slices + 2);
            uint16_t v3 = static_cast<uint16_t>(v0 + slices + 1);
            // At the poles a whole ring falls on one point, so one half of each quad would have no
            // area. The top row keeps the half with two corners on the lower ring, the bottom row
            // the half with two on the upper.
            if (j == 0) {
                m.AddFace(v0, v2, v3, c);
            } else if (j == stacks - 1) {
                m.AddFace(v0, v1, v2, c);
            } else {
                m.AddQuad(v0, v1, v2, v3, c);
            }
        }
    }
}

// The ring lies flat in the XZ plane, with R to the middle of the tube and r the tube's own
// radius. Both directions repeat their first vertices at the end to close the texture.
void AddTorus(MeshDesc& m, V3 c, double R, double r, int slices, int sides, double rep) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    for (int i = 0; i <= slices; ++i) {
        double th = 2 * kPi * i / slices;
        for (int j = 0; j <= sides; ++j) {
            double ph = 2 * kPi * j / sides;
            double rr = R + r * DetCos(ph);
            V3 p{rr * DetCos(th), r * DetSin(ph), rr * DetSin(th)};
            m.AddVertex(c + p, 256.0 * rep * i / slices, 256.0 * j / sides);
        }
    }
    for (int i = 0; i < slices; ++i) {
        double th = 2 * kPi * (i + 0.5) / slices;
        // The reference is the middle of the tube at this slice, not the centre of the torus.
        // Measured from c, the faces round the hole would be turned the wrong way.
        V3 core = c + V3{R * DetCos(th), 0, R * DetSin(th)};
        for (int j = 0; j < sides; ++j) {
            uint16_t v0 = static_cast<uint16_t>(base + i * (sides + 1) + j);
            uint16_t v1 = static_cast<uint16_t>(v0 + 1);
            uint16_t v2 = static_cast<uint16_t>(v0 + sides + 2);
            uint16_t v3 = static_cast<uint16_t>(v0 + sides + 1);
            m.AddQuad(v0, v1, v2, v3, core);
        }
    }
}

// An open tube along Z, centred on c, without end caps.
void AddTube(MeshDesc& m, V3 c, double radius, double length, int slices, int rings, double rep,
             bool fromInside) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    for (int k = 0; k <= rings; ++k) {
        double z = -length / 2 + length * k / rings;
        for (int i = 0; i <= slices; ++i) {
            double th = 2 * kPi * i / slices;
            V3 p{radius * DetCos(th), radius * DetSin(th), z};
            // The row formula gives the same texels per unit along the tube as around it, so the
            // picture keeps its proportions. With rep = 2 and a length equal to the circumference,
            // rows run from 0 to 512, just as the columns do.
            m.AddVertex(c + p, 256.0 * rep * i / slices,
                        256.0 * k * rep * length / (2 * kPi * radius * rings));
        }
    }
    for (int k = 0; k < rings; ++k) {
        for (int i = 0; i < slices; ++i) {
            uint16_t v0 = static_cast<uint16_t>(base + k * (slices + 1) + i);
            uint16_t v1 = static_cast<uint16_t>(v0 + 1);
            uint16_t v2 = static_cast<uint16_t>(v0 + slices + 2);
            uint16_t v3 = static_cast<uint16_t>(v0 + slices + 1);
            V3 mid = (m.vertices[v0] + m.vertices[v2]) * 0.5;
            V3 axis = c + V3{0, 0, mid.z - c.z};
            // Seen from inside, the face turns its back to the outside instead.
            V3 ref = fromInside ? mid + (mid - axis) : axis;
            m.AddQuad(v0, v1, v2, v3, ref);
        }
    }
}

// The reference point sits a third of the way up the axis, inside the solid, so it serves both the
// slanted sides and the base.
void AddCone(MeshDesc& m, V3 base, double radius, double height, int slices) {
    V3 inside = base + V3{0, height / 3, 0};
    uint16_t apexFirst = static_cast<uint16_t>(m.vertices.size());
    for (int i = 0; i < slices; ++i) {
        // The tip is repeated for each slice, with its column halfway between those of the two
        // ring vertices. A single shared tip would have one column and pull the picture askew.
        m.AddVertex(base + V3{0, height, 0}, 256.0 * (i + 0.5) / slices, 0);
    }
    uint16_t ring = static_cast<uint16_t>(m.vertices.size());
    for (int i = 0; i <= slices; ++i) {
        double th = 2 * kPi * i / slices;
        m.AddVertex(base + V3{radius * DetCos(th), 0, radius * DetSin(th)}, 256.0 * i / slices,
                    255);
    }
    uint16_t centre = m.AddVertex(base, 128, 128);
    for (int i = 0; i < slices; ++i) {
        uint16_t a = static_cast<uint16_t>(ring + i), b = static_cast<uint16_t>(ring + i + 1);
        // Side and base triangles take the ring corners in the same order although they face
        // different ways; AddFace turns whichever needs it.
        m.AddFace(static_cast<uint16_t>(apexFirst + i), a, b, inside);
        m.AddFace(centre, a, b, inside);
    }
}

// Sorts a side by the cosine of its angle to the light, from 0 for the brightest to 3 for the
// darkest. Neither vector needs unit length, but neither may be zero. A light of (1, 1, 0) gives a
// top side 0.71 and band 0, while a side at right angles to the light gives 0 and band 2.
int LightBand(V3 n, V3 light) {
    double d = Dot(n, light) / DetSqrt(Dot(n, n) * Dot(light, light));
    return d > 0.55 ? 0 : (d > 0.05 ? 1 : (d > -0.45 ? 2 : 3));
}

// The lighting is fixed when the mesh is built: each side picks one of four 64-column strips of
// the picture. It does not follow the box if a node later turns it.
void AddLitBox(MeshDesc& m, V3 c, V3 h, V3 light, bool bottom) {
    struct Side {
        V3 n, u, v;  // outward normal; u across the picture, v up the picture
        double hu, hv, hn;
    };
    // Unlike in AddBox, opposite sides reverse u or v, so that u x v is -n on all six and the
    // picture is mirrored on none relative to the others.
    const Side sides[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.z, h.y, h.x},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, h.z, h.y, h.x},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, h.x, h.y, h.z},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, h.x, h.z, h.y},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, h.x, h.z, h.y},
    };
    for (const Side& s : sides) {
        if (!bottom && s.n.y < 0) {
            continue;
        }
        // The pad keeps both edges inside the strip, so that sampling does not pick up the
        // neighbouring band. Band 2 spans columns 128 + kBandPad to 192 - kBandPad.
        double col = 64.0 * LightBand(s.n, light) + kBandPad;
        uint16_t base = static_cast<uint16_t>(m.vertices.size());
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                V3 p = c + s.n * s.hn + s.u * ((2.0 * i - 1) * s.hu) + s.v * ((2.0 * j - 1) * s.hv);
                m.AddVertex(p, col + (64.0 - 2 * kBandPad) * i, 1.0 + 254.0 * (1 - j));
            }
        }
        m.AddQuad(base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 3),
                  static_cast<uint16_t>(base + 2), c);
    }
}

// Each cell has four vertices of its own, because neighbouring cells may show different quadrants
// or restart the same one. The callback must return 0 to 3, or a negative number for no cell.
void AddQuadrantFloor(MeshDesc& m, V3 c, double half, int cells, int (*quadrant)(double, double)) {
    double size = 2 * half / cells;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            double x0 = -half + size * i, z0 = -half + size * j;
            // The choice is made at the middle of the cell, with c included, so the callback sees
            // the same coordinates the vertices are given.
            int q = quadrant(c.x + x0 + size / 2, c.z + z0 + size / 2);
            if (q < 0) {
                continue;  // a cell some other mesh covers
            }
            // The far quadrants are seen small and at a slant, where a pixel steps over many
            // texels and the sampling strays farthest: they show less of their quadrant, from
            // its middle, with a wide margin (and coarser detail, which they want anyway).
            const double span = q < 2 ? 128.0 - 2 * kRegionPad : (q == 2 ? 64.0 : 16.0);
            // Quadrants are numbered across and then down, 128 texels each way, and the span is
            // centred in its own. For q = 3 the span is 16, so both columns and rows run from 128
            // + 56 = 184 to 200.
            double u0 = (q % 2) * 128.0 + (128.0 - span) / 2,
                   v0 = (q / 2) * 128.0 + (128.0 - span) / 2;
            uint16_t base = static_cast<uint16_t>(m.vertices.size());
            for (int k = 0; k < 4; ++k) {
                int di = k % 2, dj = k / 2;
                m.AddVertex(c + V3{x0 + size * di, 0, z0 + size * dj}, u0 + span * di,
                            v0 + span * dj);
            }
            // A point under the cell makes the floor show its front upwards.
            V3 below = c + V3{x0 + size / 2, -1, z0 + size / 2};
            m.AddQuad(base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 3),
                      static_cast<uint16_t>(base + 2), below);
        }
    }
}

// The dome is centred on the mesh's own origin. The picture goes round four times, as 1024 columns
// are four widths of 256.
void AddSkyDome(MeshDesc& m, double radius, int slices, int stacks, double lowestDegrees) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    const double lowest = lowestDegrees * kPi / 180.0;
    for (int j = 0; j <= stacks; ++j) {
        // Rings from the zenith down; the lowest ring lies below the horizon.
        double t = static_cast<double>(j) / stacks;
        // lowestDegrees is a positive depth below the horizon: with 10, t runs the elevation from
        // 90 down to -10 degrees.
        double elevation = kPi / 2 - t * (kPi / 2 + lowest);
        for (int i = 0; i <= slices; ++i) {
            double az = 2 * kPi * i / slices;
            V3 p{radius * DetCos(elevation) * DetCos(az), radius * DetSin(elevation),
                 radius * DetCos(elevation) * DetSin(az)};
            // Columns wrap round the sky; rows stop short of the zenith's and the lowest
            // ring's edges, which wrap onto each other.
            m.AddVertex(p, 1024.0 * i / slices, 2.5 + 251.0 * t);
        }
    }
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            uint16_t v0 = static_cast<uint16_t>(base + j * (slices + 1) + i);
            uint16_t v1 = static_cast<uint16_t>(v0 + 1);
            uint16_t v2 = static_cast<uint16_t>(v0 + slices + 2);
            uint16_t v3 = static_cast<uint16_t>(v0 + slices + 1);
            V3 mid = (m.vertices[v0] + m.vertices[v2]) * 0.5;
            V3 outside = mid * 2.0;  // seen from inside: the back turns outwards
            // Only the zenith ring shrinks to a point, so only the first row drops a triangle; the
            // bottom is left open.
            if (j == 0) {
                m.AddFace(v0, v2, v3, outside);
            } else {
                m.AddQuad(v0, v1, v2, v3, outside);
            }
        }
    }
}

// A square frame standing in the XY plane round the mesh's origin. radius reaches to the middle of
// the bar at a corner, so a side measures radius x 1.41 between corners.
void AddFrame(MeshDesc& m, double radius, double thickness, int sides) {
    uint16_t base = static_cast<uint16_t>(m.vertices.size());
    const int corners = 4;
    for (int i = 0; i < corners; ++i) {
        double th = 2 * kPi * i / corners + kPi / 4;
        V3 out{DetCos(th), DetSin(th), 0};
        for (int j = 0; j < sides; ++j) {
            double ph = 2 * kPi * j / sides;
            // The section is cut along the corner's diagonal, like a mitre, so two bars can share
            // it. Across a straight bar the half width is therefore thickness x 0.71, while along
            // Z it is the full thickness.
            V3 p = out * (radius + thickness * DetCos(ph)) + V3{0, 0, thickness * DetSin(ph)};
            m.AddVertex(p, 64.0 * i, 256.0 * j / sides);
        }
    }
    for (int i = 0; i < corners; ++i) {
        int ni = (i + 1) % corners;
        double th = 2 * kPi * (i + 0.5) / corners + kPi / 4;
        // The middle of this bar, at radius x cos 45 degrees: 7.07 for a radius of 10. The bar is
        // convex, so this one point turns all its quads.
        V3 core = V3{DetCos(th), DetSin(th), 0} * (radius * DetCos(kPi / corners));
        for (int j = 0; j < sides; ++j) {
            // Corners and sides wrap round by index here, without the repeated seam vertices of
            // the round shapes.
            int nj = (j + 1) % sides;
            m.AddQuad(static_cast<uint16_t>(base + i * sides + j),
                      static_cast<uint16_t>(base + ni * sides + j),
                      static_cast<uint16_t>(base + ni * sides + nj),
                      static_cast<uint16_t>(base + i * sides + nj), core);
        }
    }
}

}  // namespace content
