// Visible-face collection: the frame's projection, near, back-face and off-screen tests,
// integer depth keys, radix sort.
#include "render/collect.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cpu.h"
#include "raster/projection.h"
#include "raster/raster.h"
#include "render/render.h"
#include "render/wide_matrix.h"

Face** SortList;
Face** SortScratch;
uint32_t SortCount;
uint32_t SortCapacity;
uint32_t RadixCounts[4][257];

// 49152 key units per unit of depth: a face's key is taken from the sum of its three corner
// depths, a light's from its one depth.
static constexpr double kFaceDepthScale = 16384.0;
static constexpr double kLightDepthScale = 49152.0;

// What the radix passes move: a key and the place its face was gathered at, so that the passes
// never go back to the faces themselves.
struct SortItem {
    uint32_t key;
    uint32_t index;
};
static SortItem* SortItems;
static SortItem* SortItemScratch;
// The smallest and largest key gathered this frame: only the bits in which keys can differ
// are sorted on.
static uint32_t LowestKey;
static uint32_t HighestKey;

void AllocateSortLists(uint32_t count) {
    delete[] SortList;
    delete[] SortScratch;
    delete[] SortItems;
    delete[] SortItemScratch;
    SortList = nullptr;
    SortScratch = nullptr;
    SortItems = nullptr;
    SortItemScratch = nullptr;
    SortCapacity = 0;
    SortCount = 0;
    if (count == 0) {
        return;
    }
    SortList = new (std::nothrow) Face*[count];
    SortScratch = new (std::nothrow) Face*[count];
    SortItems = new (std::nothrow) SortItem[count];
    SortItemScratch = new (std::nothrow) SortItem[count];
    if (SortList != nullptr && SortScratch != nullptr && SortItems != nullptr &&
        SortItemScratch != nullptr) {
        SortCapacity = count;
    }
}

// Collection counts the digits of the sort as it gathers, on keys taken relative to a fixed
// base in three digits of eight bits: that covers depth sums from -256 to 768 (the show's lie
// between -19 and 383). A frame with a key outside is counted again by the sort, relative to
// its lowest key.
static constexpr uint32_t kCountBase = DEPTH_BIAS - (1u << 22);
static constexpr uint32_t kCountedDigits = 3;
static constexpr uint32_t kCountedWidth = 8;
static constexpr uint32_t kCountedMask = (1u << kCountedWidth) - 1;
static constexpr uint32_t kCountedSpan = 1u << (kCountedDigits * kCountedWidth);

static inline void CountKey(uint32_t relative) {
    RadixCounts[0][relative & kCountedMask] += 1;
    RadixCounts[1][(relative >> kCountedWidth) & kCountedMask] += 1;
    RadixCounts[2][(relative >> (2 * kCountedWidth)) & kCountedMask] += 1;
}

static void ClearCountedDigits() {
    for (uint32_t p = 0; p < kCountedDigits; ++p) {
        for (uint32_t d = 0; d <= kCountedMask; ++d) {
            RadixCounts[p][d] = 0;
        }
    }
}

// The lists and what collection has gathered so far this frame, kept in a local record while
// the loops run: a face's key is a 32-bit store that could, as far as the compiler knows,
// change the global counts, which would then be reloaded after every face.
struct Gathering {
    Face** list;
    SortItem* items;
    uint32_t capacity;
    uint32_t count;
    uint32_t lowest;
    uint32_t highest;
};

static inline void Gather(Gathering& g, Face* face, double scaledDepth) {
    const uint32_t key = static_cast<uint32_t>(CpuTruncToInt32(scaledDepth)) + DEPTH_BIAS;
    face->depthKey = key;
    // The scene's face count bounds what can be gathered; a scene that breaks that promise
    // loses its extra faces rather than overrunning the lists.
    if (g.count < g.capacity) {
        const uint32_t relative = key - kCountBase;
        g.list[g.count] = face;
        g.items[g.count] = {relative, g.count};
        CountKey(relative);
        g.count += 1;
        g.lowest = key < g.lowest ? key : g.lowest;
        g.highest = key > g.highest ? key : g.highest;
    }
}

// Whether the draw pass would drop the face unpainted: its three corners projected this frame
// for its path and all beyond one edge of the frame. A corner not projected for that path
// carries no outcode worth trusting, so its face stays.
static inline bool WhollyOffScreen(const Face& f, const uint64_t key[2]) {
    const uint64_t a = f.a->screenStamp, b = f.b->screenStamp, c = f.c->screenStamp;
    if (__builtin_expect((a & b & c & kScreenOutcodes) == 0, 1)) {
        return false;  // most faces: no edge that all three corners lie beyond
    }
    const uint64_t path = key[(f.flags & RENDER_PERSPECTIVE) != 0 ? 1 : 0];
    return (((a ^ path) | (b ^ path) | (c ^ path)) & ~kScreenFindings) == 0 &&
           EdgeStagesDropWhole(a & b & c & kScreenOutcodes, f.a->screen, f.b->screen, f.c->screen);
}

// The face's normal in camera space, as the mesh's pass into camera space left it to be found.
template <bool ByTurn>
static inline Vec3 CameraNormal(const WideMatrix& turn, const Face& f) {
    if constexpr (ByTurn) {
        return TransformDirection(turn, f.normal);
    } else {
        return f.cameraNormal;
    }
}

Vec3 FaceCameraNormal(const MeshObject& m, const Face& f) {
    return m.faceNormalsByTurn ? CameraNormal<true>(m.cameraTurn, f) : f.cameraNormal;
}

// The back-face test: VecDot(s, n) > 0 for s, the sum of the face's corners (a + b + c in
// double, rounded into a float; sz is its z), and n, its normal in camera space, as floats.
// With SSE2 the x and y of s, of n's turn and of the products go side by side in one register,
// each lane with the scalar operations, and every rounding into a float is an explicit
// conversion: GCC 12 drops a double-float-double round trip written with vector extensions.
template <bool ByTurn>
static inline bool FacesEye(const Vec3& a, const Vec3& b, const Vec3& c, float sz,
                            const WideMatrix& turn, const Face& f) {
#if defined(__SSE2__)
    const auto wideXY = [](const Vec3& v) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x))));
    };
    const auto rounded = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
    const __m128d s = rounded(_mm_add_pd(_mm_add_pd(wideXY(a), wideXY(b)), wideXY(c)));
    __m128d n;
    double nz;
    if constexpr (ByTurn) {
        const __m128d p = wideXY(f.normal);
        const __m128d px = _mm_unpacklo_pd(p, p), py = _mm_unpackhi_pd(p, p);
        const double pz = f.normal.z;
        const __m128d turned = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(turn.xy[0]), px),
                                                     _mm_mul_pd(_mm_loadu_pd(turn.xy[1]), py)),
                                          _mm_mul_pd(_mm_loadu_pd(turn.xy[2]), _mm_set1_pd(pz)));
        n = rounded(turned);
        nz = static_cast<float>(turn.z[0] * _mm_cvtsd_f64(px) + turn.z[1] * _mm_cvtsd_f64(py) +
                                turn.z[2] * pz);
    } else {
        n = wideXY(f.cameraNormal);
        nz = f.cameraNormal.z;
    }
    const __m128d xy = _mm_mul_pd(s, n);
    const double dot =
        _mm_cvtsd_f64(xy) + _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy)) + static_cast<double>(sz) * nz;
    return static_cast<float>(dot) > 0.0f;
#else
    const Vec3 s = {static_cast<float>(static_cast<double>(a.x) + b.x + c.x),
                    static_cast<float>(static_cast<double>(a.y) + b.y + c.y), sz};
    const Vec3 n = CameraNormal<ByTurn>(turn, f);
    return static_cast<float>(static_cast<double>(s.x) * n.x + static_cast<double>(s.y) * n.y +
                              static_cast<double>(s.z) * n.z) > 0.0f;
#endif
}

// The back-face test decided from constants of the face, without its corners' sum or its turned
// normal. In exact arithmetic the test's value is (A P + 3o) . (A n) = P . (A^T A) n + 3 (A^T o) .
// n for the turn A, the origin o, the sum P of the face's corner positions and its normal n. With
// A^T A = g I + R, that is g (P . n) + h . n + P . R n, where P . n is the face's constant c and
// |P . R n| is at most max|R| times pn, the product of the 1-norms of the corners and of n.
// The test as the pass computes it (corners transformed and rounded, their sum and the turned
// normal rounded into floats, the dot product in double) differs from the exact value by less
// than 22 float roundings' worth (2^-24 each) of aM^2 pn + aM |o|_1 |n|_1, aM the largest entry
// of A. The edge takes 2^-16 (256 roundings) of both terms for the mesh's largest pn and
// |n|_1, twice max|R| pn, and the double arithmetic here adds far less. So where |g c + h . n|
// exceeds the edge plus a floor above any underflow, its sign is the test's result; only the faces
// within it take the full test.
struct FacePlane {
    double n[3];
    double c;  // (a + b + c) . n of the object-space corners, in double; NaN: the full test
};

// 256 float roundings of the bound's terms, where 22 would do.
static constexpr double kFacingRelative = 1.0 / (1 << 16);
// Far above what float underflow can move the test by for the magnitudes allowed below, far
// below any test value the show has.
static constexpr double kFacingFloor = 0x1p-60;
// Positions, normals, turns and origins within this magnitude keep every value the test
// computes far from float overflow and underflow; beyond it the full test decides.
static constexpr double kFacingLargest = 1 << 20;

static FacePlane* FacePlanes;
static uint64_t FacePlaneRoom;
static uint64_t FacePlaneSerial;

static bool WithinMesh(const MeshObject& m, const Vertex* v) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(v);
    const uintptr_t first = reinterpret_cast<uintptr_t>(m.vertices);
    return at >= first && (at - first) / sizeof(Vertex) < m.vertexCount &&
           (at - first) % sizeof(Vertex) == 0;
}

static void FillFacePlanes(MeshObject& m, FacePlane* planes) {
    FacingBound& bound = m.facingBound;
    bound.largestPn = 0.0;
    bound.largestN1 = 0.0;
    for (uint32_t i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[i];
        FacePlane& p = planes[i];
        p.n[0] = f.normal.x;
        p.n[1] = f.normal.y;
        p.n[2] = f.normal.z;
        p.c = NAN;
        // The corners must be this mesh's own: their camera-space values come from its turn.
        if (!WithinMesh(m, f.a) || !WithinMesh(m, f.b) || !WithinMesh(m, f.c)) {
            continue;
        }
        const Vec3 &a = f.a->position, &b = f.b->position, &c = f.c->position;
        const double sum[3] = {static_cast<double>(a.x) + b.x + c.x,
                               static_cast<double>(a.y) + b.y + c.y,
                               static_cast<double>(a.z) + b.z + c.z};
        const double p1 = std::fabs(a.x) + std::fabs(b.x) + std::fabs(c.x) + std::fabs(a.y) +
                          std::fabs(b.y) + std::fabs(c.y) + std::fabs(a.z) + std::fabs(b.z) +
                          std::fabs(c.z);
        const double n1 = std::fabs(p.n[0]) + std::fabs(p.n[1]) + std::fabs(p.n[2]);
        const double dot = sum[0] * p.n[0] + sum[1] * p.n[1] + sum[2] * p.n[2];
        if (p1 <= kFacingLargest && n1 <= kFacingLargest && std::isfinite(dot)) {
            p.c = dot;
            bound.largestPn = std::max(bound.largestPn, p1 * n1);
            bound.largestN1 = std::max(bound.largestN1, n1);
        }
    }
}

void PrepareFacePlanes(const Scene& scene) {
    FacePlaneSerial += 1;
    uint64_t total = 0;
    for (SceneNode* node = scene.nodes; node != nullptr; node = node->next) {
        if (node->type == NODE_MESH && node->object != nullptr) {
            const MeshObject& m = *static_cast<MeshObject*>(node->object);
            total += m.faces != nullptr ? m.faceCount : 0;
        }
    }
    if (total > FacePlaneRoom) {
        delete[] FacePlanes;
        FacePlanes = new (std::nothrow) FacePlane[total];
        FacePlaneRoom = FacePlanes != nullptr ? total : 0;
    }
    uint64_t at = 0;
    for (SceneNode* node = scene.nodes; node != nullptr; node = node->next) {
        if (node->type != NODE_MESH || node->object == nullptr) {
            continue;
        }
        MeshObject& m = *static_cast<MeshObject*>(node->object);
        m.facePlanes = nullptr;
        m.facingByPlane = false;
        if (m.faces == nullptr || m.vertices == nullptr || total > FacePlaneRoom) {
            continue;
        }
        m.facePlanes = FacePlanes + at;
        m.facePlanesSerial = FacePlaneSerial;
        at += m.faceCount;
        FillFacePlanes(m, m.facePlanes);
    }
}

void BeginFacingBound(MeshObject& m, const WideMatrix& turn, const Vec3& origin) {
    m.facingByPlane = false;
    if (m.facePlanes == nullptr || m.facePlanesSerial != FacePlaneSerial) {
        return;
    }
    double a[3][3];
    double largest = 0.0;
    for (int j = 0; j < 3; ++j) {
        a[0][j] = turn.xy[j][0];
        a[1][j] = turn.xy[j][1];
        a[2][j] = turn.z[j];
    }
    for (const auto& row : a) {
        for (double e : row) {
            largest = std::fabs(e) > largest ? std::fabs(e) : largest;
        }
    }
    const double o[3] = {origin.x, origin.y, origin.z};
    const double o1 = std::fabs(o[0]) + std::fabs(o[1]) + std::fabs(o[2]);
    if (!(largest <= kFacingLargest && o1 <= kFacingLargest)) {
        return;  // NaN included
    }
    double gram[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            gram[i][j] = a[0][i] * a[0][j] + a[1][i] * a[1][j] + a[2][i] * a[2][j];
        }
    }
    const double g = (gram[0][0] + gram[1][1] + gram[2][2]) / 3.0;
    double rest = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double r = std::fabs(gram[i][j] - (i == j ? g : 0.0));
            rest = r > rest ? r : rest;
        }
    }
    // A turn far from a rotation times a scale leaves too wide an edge to be worth it.
    if (!(rest <= g * (1.0 / (1 << 10)))) {
        return;
    }
    FacingBound& b = m.facingBound;
    b.g = g;
    for (int j = 0; j < 3; ++j) {
        b.h[j] = 3.0 * (o[0] * a[0][j] + o[1] * a[1][j] + o[2] * a[2][j]);
    }
    b.edge = (kFacingRelative * largest * largest + 2.0 * rest) * b.largestPn +
             kFacingRelative * largest * o1 * b.largestN1 + kFacingFloor;
    m.facingByPlane = true;
}

// The back-face test from the face's constants: 1 facing, 0 not, -1 too near the edge to tell.
static inline int FacingByPlane(const FacingBound& b, const FacePlane& p) {
    const double q = b.g * p.c + (b.h[0] * p.n[0] + b.h[1] * p.n[1] + b.h[2] * p.n[2]);
    if (!(std::fabs(q) > b.edge)) {
        return -1;  // NaN included
    }
    return q > 0.0 ? 1 : 0;
}

template <bool MaybeOffScreen, bool ByTurn, bool ByPlane>
static void CollectFacesOf(Gathering& g, MeshObject& m) {
    const uint64_t key[2] = {RenderFrame.projection.key[0], RenderFrame.projection.key[1]};
    // Copies the stores of the keys cannot alias, so that they stay in registers.
    const WideMatrix turn = m.cameraTurn;
    const FacingBound bound = m.facingBound;
    const FacePlane* const planes = m.facePlanes;
    Face* const faces = m.faces;
    const uint32_t faceCount = m.faceCount;
    for (uint32_t i = 0; i < faceCount; ++i) {
        Face& f = faces[i];
        const Vec3& a = f.a->cameraPosition;
        const Vec3& b = f.b->cameraPosition;
        const Vec3& c = f.c->cameraPosition;
        if (!(a.z > NearPlaneZ || b.z > NearPlaneZ || c.z > NearPlaneZ)) {
            continue;
        }
        const float sz = static_cast<float>(static_cast<double>(a.z) + b.z + c.z);
        // The cheaper test first: a face wholly beyond an edge needs no back-face test.
        if (MaybeOffScreen && WhollyOffScreen(f, key)) {
            continue;
        }
        if ((f.flags & RENDER_TWO_SIDED) == 0) {
            int facing = -1;
            if constexpr (ByPlane) {
                facing = FacingByPlane(bound, planes[i]);
            }
            if (facing < 0) {
                facing = FacesEye<ByTurn>(a, b, c, sz, turn, f) ? 1 : 0;
            }
            if (facing == 0) {
                continue;
            }
        }
        Gather(g, &f, static_cast<double>(sz) * kFaceDepthScale);
    }
}

template <bool MaybeOffScreen>
static void CollectFacesOf(Gathering& g, MeshObject& m) {
    if (m.faceNormalsByTurn && m.facingByPlane) {
        CollectFacesOf<MaybeOffScreen, true, true>(g, m);
    } else if (m.faceNormalsByTurn) {
        CollectFacesOf<MaybeOffScreen, true, false>(g, m);
    } else {
        CollectFacesOf<MaybeOffScreen, false, false>(g, m);
    }
}

static void CollectMesh(Gathering& g, MeshObject& m) {
    if ((m.state & (STATE_HIDDEN | STATE_HIDE_TOGGLE | STATE_DUMMY)) != 0 || m.faces == nullptr ||
        m.beforeNearPlane) {
        return;
    }
    // A mesh whose projection put no corner beyond an edge has no face to test.
    if (m.noCornerBeyondEdge) {
        CollectFacesOf<false>(g, m);
    } else {
        CollectFacesOf<true>(g, m);
    }
}

// One scatter pass: the items by the digit of their key at `shift`, stable.
static void ScatterByDigit(const SortItem* from, SortItem* to, uint32_t* table, uint32_t shift,
                           uint32_t mask) {
#pragma GCC unroll 2
    for (uint32_t i = 0; i < SortCount; ++i) {
        const SortItem item = from[i];
        const uint32_t d = (item.key >> shift) & mask;
        to[table[d]] = item;
        table[d] += 1;
    }
}

// The last pass: the faces themselves into their sorted places, with no pass over the items
// after it.
static void ScatterFacesByDigit(const SortItem* from, Face* const* faces, Face** to,
                                uint32_t* table, uint32_t shift, uint32_t mask) {
#pragma GCC unroll 2
    for (uint32_t i = 0; i < SortCount; ++i) {
        const SortItem item = from[i];
        const uint32_t d = (item.key >> shift) & mask;
        to[table[d]] = faces[item.index];
        table[d] += 1;
    }
}

// One sweep counts the digits of every pass, each key made relative to the lowest on the way.
template <uint32_t Passes>
static void CountDigits(uint32_t width, uint32_t mask) {
    const uint32_t lowest = LowestKey - kCountBase;
    for (uint32_t i = 0; i < SortCount; ++i) {
        const uint32_t key = SortItems[i].key - lowest;
        SortItems[i].key = key;
        RadixCounts[0][key & mask] += 1;
        if constexpr (Passes > 1) {
            RadixCounts[1][(key >> width) & mask] += 1;
        }
        if constexpr (Passes > 2) {
            RadixCounts[2][(key >> (2 * width)) & mask] += 1;
        }
        if constexpr (Passes > 3) {
            RadixCounts[3][(key >> (3 * width)) & mask] += 1;
        }
    }
}

// Sorts SortItems[0 .. SortCount - 1], whose keys, less kCountBase, lie in [LowestKey,
// HighestKey], and puts the faces in that order into SortList. Least significant digit first,
// so the sort is stable. Where every key lies within the span counted while gathering, those
// counts are used; the digits above the highest bit in which the lowest and highest key
// differ are the same in every key and need no pass. Any other frame is counted again on keys
// taken relative to the lowest: the bits above the highest difference need no pass, and the
// remaining bits are shared evenly among as few passes of at most eight bits as they need.
static void SortGathered() {
    const uint32_t n = SortCount;
    const uint32_t range = HighestKey - LowestKey;
    if (n < 2 || range == 0) {
        return;  // one key, or all keys equal: the collection order is the sorted order
    }
    uint32_t passes, width;
    if (LowestKey >= kCountBase && HighestKey - kCountBase < kCountedSpan) {
        const uint32_t differ = (LowestKey - kCountBase) ^ (HighestKey - kCountBase);
        const uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(differ));
        passes = (bits + kCountedWidth - 1) / kCountedWidth;
        width = kCountedWidth;
    } else {
        const uint32_t bits = 32 - static_cast<uint32_t>(__builtin_clz(range));
        passes = (bits + 7) / 8;
        width = (bits + passes - 1) / passes;
        const uint32_t mask = (1u << width) - 1;
        for (uint32_t p = 0; p < passes; ++p) {
            for (uint32_t d = 0; d <= mask; ++d) {
                RadixCounts[p][d] = 0;
            }
        }
        switch (passes) {
            case 1:
                CountDigits<1>(width, mask);
                break;
            case 2:
                CountDigits<2>(width, mask);
                break;
            case 3:
                CountDigits<3>(width, mask);
                break;
            default:
                CountDigits<4>(width, mask);
                break;
        }
    }
    const uint32_t mask = (1u << width) - 1;
    // Counts to first output positions.
    for (uint32_t p = 0; p < passes; ++p) {
        uint32_t position = 0;
#pragma GCC unroll 4
        for (uint32_t d = 0; d <= mask; ++d) {
            const uint32_t count = RadixCounts[p][d];
            RadixCounts[p][d] = position;
            position += count;
        }
    }
    SortItem* from = SortItems;
    SortItem* to = SortItemScratch;
    const uint32_t last = passes - 1;
    for (uint32_t p = 0; p < last; ++p) {
        ScatterByDigit(from, to, RadixCounts[p], p * width, mask);
        SortItem* swap = from;
        from = to;
        to = swap;
    }
    ScatterFacesByDigit(from, SortList, SortScratch, RadixCounts[last], last * width, mask);
    Face** swap = SortList;
    SortList = SortScratch;
    SortScratch = swap;
}

void SortFaces() {
    if (SortCount > SortCapacity) {
        SortCount = SortCapacity;
    }
    LowestKey = UINT32_MAX;
    HighestKey = 0;
    ClearCountedDigits();
    for (uint32_t i = 0; i < SortCount; ++i) {
        const uint32_t key = SortList[i]->depthKey;
        SortItems[i] = {key - kCountBase, i};
        CountKey(key - kCountBase);
        LowestKey = key < LowestKey ? key : LowestKey;
        HighestKey = key > HighestKey ? key : HighestKey;
    }
    SortGathered();
}

void CollectFaces() {
    ClearCountedDigits();
    Gathering g = {SortList, SortItems, SortCapacity, 0, UINT32_MAX, 0};
    for (SceneNode* node = ActiveScene.nodes; node != nullptr; node = node->next) {
        if (node->object == nullptr) {
            continue;
        }
        if (node->type == NODE_MESH) {
            CollectMesh(g, *static_cast<MeshObject*>(node->object));
        } else if (node->type == NODE_LIGHT) {
            Light& l = *static_cast<Light*>(node->object);
            const float z = l.vertex.cameraPosition.z;
            if (z > 0.0f) {
                Gather(g, &l.face, static_cast<double>(z) * kLightDepthScale);
            }
        }
    }
    SortCount = g.count;
    LowestKey = g.lowest;
    HighestKey = g.highest;
    SortGathered();
}
