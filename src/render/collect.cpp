// Visible-face collection: near and back-face tests, integer depth keys, radix sort.
#include "render/collect.h"

#include "platform/cpu.h"
#include "raster/raster.h"
#include "render/render.h"

Face** SortList;
Face** SortScratch;
uint32_t SortCount;
uint32_t SortCapacity;
uint32_t RadixCounts[4][257];

// 49152 key units per unit of depth: a face's key is taken from the sum of its three corner
// depths, a light's from its one depth.
static constexpr double kFaceDepthScale = 16384.0;
static constexpr double kLightDepthScale = 49152.0;

static inline void Gather(Face* face, double scaledDepth) {
    face->depthKey = static_cast<uint32_t>(CpuTruncToInt32(scaledDepth)) + DEPTH_BIAS;
    // The scene's face count bounds what can be gathered; a scene that breaks that promise
    // loses its extra faces rather than overrunning the lists.
    if (SortCount < SortCapacity) {
        SortList[SortCount] = face;
        SortCount += 1;
    }
}

// x and y of a vector widened to double, in the two lanes of one register: the sums and the
// products of x and y go side by side, each lane with the operations of the scalar code.
typedef double DoublePair __attribute__((vector_size(16)));

static inline DoublePair WideXY(const Vec3& v) {
    return DoublePair{v.x, v.y};
}

// VecDot, written here so that the loop over faces makes no call; the same evaluation,
// (x products + y products) + z products.
static inline float Dot(const Vec3& a, const Vec3& b) {
    const DoublePair xy = WideXY(a) * WideXY(b);
    return static_cast<float>(xy[0] + xy[1] + static_cast<double>(a.z) * b.z);
}

static void CollectMesh(MeshObject& m) {
    if ((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) != 0 || m.faces == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m.faceCount; ++i) {
        Face& f = m.faces[i];
        const Vec3& a = f.a->cameraPosition;
        const Vec3& b = f.b->cameraPosition;
        const Vec3& c = f.c->cameraPosition;
        if (!(a.z > NearPlaneZ || b.z > NearPlaneZ || c.z > NearPlaneZ)) {
            continue;
        }
        Vec3 s;
        const DoublePair sxy = WideXY(a) + WideXY(b) + WideXY(c);
        s.x = static_cast<float>(sxy[0]);
        s.y = static_cast<float>(sxy[1]);
        s.z = static_cast<float>(static_cast<double>(a.z) + b.z + c.z);
        if ((f.flags & RENDER_TWO_SIDED) == 0 && !(Dot(s, f.cameraNormal) > 0.0f)) {
            continue;
        }
        Gather(&f, static_cast<double>(s.z) * kFaceDepthScale);
    }
}

// One scatter pass by byte P (a constant, so the byte is a plain shift).
template <int P>
static void ScatterByByte(Face* const* from, Face** to, uint32_t* table) {
    for (uint32_t i = 0; i < SortCount; ++i) {
        Face* face = from[i];
        const uint32_t d = (face->depthKey >> (8 * P)) & 0xFF;
        to[table[d]] = face;
        table[d] += 1;
    }
}

// Least significant byte first; the four passes leave the result in SortList.
void SortFaces() {
    for (auto& table : RadixCounts) {
        for (uint32_t& count : table) {
            count = 0;
        }
    }
    for (uint32_t i = 0; i < SortCount; ++i) {
        const uint32_t key = SortList[i]->depthKey;
        RadixCounts[0][(key & 0xFF) + 1] += 1;
        RadixCounts[1][((key >> 8) & 0xFF) + 1] += 1;
        RadixCounts[2][((key >> 16) & 0xFF) + 1] += 1;
        RadixCounts[3][(key >> 24) + 1] += 1;
    }
    for (auto& table : RadixCounts) {
        for (int i = 1; i < 256; ++i) {
            table[i] += table[i - 1];
        }
    }
    // A pass whose byte is the same in every key would leave the order as it is (the sort is
    // stable): it is skipped, and the lists trade places instead of being copied.
    Face** from = SortList;
    Face** to = SortScratch;
    for (int p = 0; p < 4; ++p) {
        uint32_t* table = RadixCounts[p];
        if (SortCount == 0) {
            break;
        }
        const uint32_t first = (from[0]->depthKey >> (8 * p)) & 0xFF;
        if (table[first] == 0 && (first == 255 || table[first + 1] == SortCount)) {
            continue;
        }
        switch (p) {
            case 0:
                ScatterByByte<0>(from, to, table);
                break;
            case 1:
                ScatterByByte<1>(from, to, table);
                break;
            case 2:
                ScatterByByte<2>(from, to, table);
                break;
            default:
                ScatterByByte<3>(from, to, table);
                break;
        }
        Face** swap = from;
        from = to;
        to = swap;
    }
    SortList = from;
    SortScratch = to;
}

void CollectFaces() {
    SortCount = 0;
    for (SceneNode* node = ActiveScene.nodes; node != nullptr; node = node->next) {
        if (node->object == nullptr) {
            continue;
        }
        if (node->type == NODE_MESH) {
            CollectMesh(*static_cast<MeshObject*>(node->object));
        } else if (node->type == NODE_LIGHT) {
            Light& l = *static_cast<Light*>(node->object);
            const float z = l.vertex.cameraPosition.z;
            if (z > 0.0f) {
                Gather(&l.face, static_cast<double>(z) * kLightDepthScale);
            }
        }
    }
    SortFaces();
}
