// Another 3DS reader (lib3ds) agrees with the loader on the same bytes, and files written by
// other programs (and hostile variants of them) load or fail cleanly.
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "tests/scene/scene_test_support.h"

namespace fs = std::filesystem;
using tds::V3;

namespace {

// What both readers are compared on.
struct Summary {
    // Multisets ignore the order in which the readers list things but still count duplicates: two
    // meshes with equal names and sizes must turn up twice on both sides.
    std::multiset<std::tuple<std::string, uint32_t, uint32_t>> meshes;  // name, vertices, faces
    std::multiset<std::string> cameras, lights;
    std::multiset<std::pair<std::string, std::string>> materials;  // name, map file
    std::multiset<std::tuple<int, int, int>> nodes;  // node number, position keys, rotation keys
};

// A template because lib3ds has a separate key type for each sort of track, each with its own next
// pointer. A null head, meaning no keys, gives 0.
template <typename Key>
int CountKeys(Key* k) {
    int n = 0;
    for (; k; k = k->next) {
        ++n;
    }
    return n;
}

// Walks siblings in the loop and children by recursion, which flattens the tree. Parent links are
// therefore not compared, only the node numbers and key counts.
void CollectNodes(Lib3dsNode* node, Summary& s) {
    for (; node; node = node->next) {
        switch (node->type) {
            case LIB3DS_OBJECT_NODE:
                s.nodes.insert({node->node_id, CountKeys(node->data.object.pos_track.keyL),
                                CountKeys(node->data.object.rot_track.keyL)});
                break;
            case LIB3DS_CAMERA_NODE:
                s.nodes.insert({node->node_id, CountKeys(node->data.camera.pos_track.keyL), 0});
                break;
            case LIB3DS_TARGET_NODE:
                s.nodes.insert({node->node_id, CountKeys(node->data.target.pos_track.keyL), 0});
                break;
            case LIB3DS_LIGHT_NODE:
                s.nodes.insert({node->node_id, CountKeys(node->data.light.pos_track.keyL), 0});
                break;
            default:
                break;
        }
        // Outside the switch, so that the children of a node kind skipped by the default case are
        // still collected.
        CollectNodes(node->childs, s);
    }
}

// Returns false, with the summary untouched, when lib3ds cannot read the file. Otherwise it adds
// to whatever the summary already holds, so callers pass a fresh one.
bool ReadWithLib3ds(const fs::path& path, Summary& s) {
    Lib3dsFile* f = lib3ds_file_load(path.c_str());
    if (!f) {
        return false;
    }
    for (Lib3dsMesh* m = f->meshes; m; m = m->next) {
        s.meshes.insert({m->name, m->points, m->faces});
    }
    for (Lib3dsCamera* c = f->cameras; c; c = c->next) {
        s.cameras.insert(c->name);
    }
    for (Lib3dsLight* l = f->lights; l; l = l->next) {
        s.lights.insert(l->name);
    }
    for (Lib3dsMaterial* m = f->materials; m; m = m->next) {
        s.materials.insert({m->name, m->texture1_map.name});
    }
    CollectNodes(f->nodes, s);
    // By now every name has been copied into a std::string, so the summary keeps nothing that
    // points into the freed file.
    lib3ds_file_free(f);
    return true;
}

// A missing track counts as zero keys, the same answer CountKeys gives for a null list, so the two
// summaries can be compared directly.
int KeysOf(const Track* t) {
    return t ? t->keyCount : 0;
}

Summary Summarise(const Scene* scene) {
    Summary s;
    for (SceneNode* n = scene->nodes; n; n = n->next) {
        if (n->type == NODE_MESH) {
            auto* m = static_cast<MeshObject*>(n->object);
            // A dummy comes from a keyframer node rather than from a mesh chunk, so lib3ds has no
            // mesh to match it.
            if (!(m->state & STATE_DUMMY)) {
                s.meshes.insert({m->name, m->vertexCount, m->faceCount});
            }
        } else if (n->type == NODE_CAMERA) {
            s.cameras.insert(static_cast<Camera*>(n->object)->name);
        } else {
            // Whatever is neither mesh nor camera is cast to a light here. A further node type
            // would need its own branch before this one.
            s.lights.insert(static_cast<Light*>(n->object)->name);
        }
    }
    for (Material* m = scene->materials; m; m = m->next) {
        // A material without a map becomes an empty string, because a std::string cannot be built
        // from null.
        s.materials.insert({m->name, m->mapFile ? m->mapFile : ""});
    }
    for (HierarchyNode* h = scene->hierarchy; h; h = h->next) {
        if (h->kind == HIER_OBJECT) {
            // The kind decides what the untyped tracks pointer refers to: ObjectTracks,
            // CameraTracks, or PointTracks for targets and lights. Only objects report rotation
            // keys; the others put 0 there, as CollectNodes does.
            auto* t = static_cast<ObjectTracks*>(h->tracks);
            s.nodes.insert({h->nodeId, KeysOf(t->position), KeysOf(t->rotation)});
        } else if (h->kind == HIER_CAMERA) {
            s.nodes.insert({h->nodeId, KeysOf(static_cast<CameraTracks*>(h->tracks)->position), 0});
        } else {
            s.nodes.insert({h->nodeId, KeysOf(static_cast<PointTracks*>(h->tracks)->position), 0});
        }
    }
    return s;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes without skipping whitespace. A file that cannot
    // be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
    fs::path path = fs::temp_directory_path() / ("druml_scene_" + name);
    // The stream is a temporary, destroyed at the end of this statement, so the data is flushed
    // and closed before the caller opens the path. An existing file of the same name is
    // overwritten.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> AgreementFixture() {
    TdsWriter w;
    w.Begin(tds::kMain);
    w.Begin(tds::kObjectMesh);
    tds::WriteMaterial(w, "Brick", "brick.gif");
    tds::WriteMaterial(w, "stone", "stone.gif");
    tds::WriteMesh(w, tds::Quad("wall", "Brick"));
    // One more vertex, used as index 4, and a third face make this mesh differ from the first in
    // both counts.
    tds::Mesh tri = tds::Quad("roofenv", "stone");
    tri.vertices.push_back({0.5f, 0.5f, 2});
    tri.faces.push_back({0, 1, 4});
    tds::WriteMesh(w, tri);
    tds::WriteCamera(w, "cam", {0, -10, 2}, {0, 0, 0}, 5, 35);
    tds::WriteLight(w, "sun", {10, 10, 10});
    tds::WriteLight(w, "spot", {-10, 10, 10}, true);
    w.End();
    // The nodes below should be summarised as (0, 2, 1), (1, 1, 0), (2, 3, 0), (3, 1, 0) and (4,
    // 1, 0): number, position keys, rotation keys. Node 1 has node 0 as its parent, so
    // CollectNodes reaches it only through the recursion.
    w.Begin(tds::kKeyframer);
    tds::WriteFrames(w, 0, 60);
    tds::BeginNode(w, tds::kTrackInfo, 0, "wall");
    tds::WriteKeys(w, tds::kPositionKeys,
                   {tds::ValueKey(0, {0, 0, 0}), tds::ValueKey(30, {1, 2, 3})});
    tds::WriteKeys(w, tds::kRotationKeys, {tds::ValueKey(0, {0, 0, 0, 1})});
    w.End();
    tds::BeginNode(w, tds::kTrackInfo, 1, "roofenv", 0);
    tds::WriteKeys(w, tds::kPositionKeys, {tds::ValueKey(0, {0, 0, 1})});
    w.End();
    tds::BeginNode(w, tds::kCameraTrack, 2, "cam");
    tds::WriteKeys(w, tds::kPositionKeys,
                   {tds::ValueKey(0, {0, -10, 2}), tds::ValueKey(20, {0, -9, 2}),
                    tds::ValueKey(60, {1, -8, 2})});
    w.End();
    tds::BeginNode(w, tds::kTargetTrack, 3, "cam");
    tds::WriteKeys(w, tds::kPositionKeys, {tds::ValueKey(0, {0, 0, 0})});
    w.End();
    tds::BeginNode(w, tds::kLightTrack, 4, "sun");
    tds::WriteKeys(w, tds::kPositionKeys, {tds::ValueKey(0, {10, 10, 10})});
    w.End();
    w.End();
    w.End();
    return w.Data();
}

// Hostile variants of a file: cut short, bytes flipped, lengths made absurd.
std::vector<std::vector<uint8_t>> Variants(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> out;
    // Seeding from the size makes the variants the same on each run, so a failure can be repeated.
    // More than 8 bytes of input give 12 + 40 + 20 = 72 variants.
    uint32_t seed = static_cast<uint32_t>(bytes.size()) * 2654435761u;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 1; i <= 12; ++i) {
        // Cuts at thirteenths and never keeps the whole file: 1300 bytes give lengths 100, 200 and
        // so on up to 1200.
        out.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * i / 13));
    }
    for (int i = 0; i < 40 && !bytes.empty(); ++i) {
        std::vector<uint8_t> v = bytes;
        for (int k = 0; k < 4; ++k) {
            // Flips one bit per pass. Hitting the same bit twice undoes the first flip, so a
            // variant differs in at most four bits.
            v[next() % v.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        }
        out.push_back(std::move(v));
    }
    for (int i = 0; i < 20 && bytes.size() > 8; ++i) {
        std::vector<uint8_t> v = bytes;
        // Leaves room for the four bytes written below: with 9 bytes the offset is 0 to 4 and the
        // last index written is at most 7. The size test in the loop keeps the subtraction from
        // reaching zero or wrapping.
        size_t at = next() % (v.size() - 4);
        const uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFF, 5, 0};
        uint32_t value = values[next() % 5];
        for (int k = 0; k < 4; ++k) {
            // Low byte first, the byte order of 3DS files: 0xFFFF is stored as FF FF 00 00.
            v[at + k] = static_cast<uint8_t>(value >> (8 * k));
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Accepts two outcomes, a consistent scene or a SceneFatal; another exception escapes and fails
// the test. A failed ASSERT leaves only this helper, so the caller goes on to its next variant.
void LoadsOrFailsCleanly(const std::vector<uint8_t>& bytes) {
    try {
        Scene* scene = LoadBytes(bytes, false, false);
        ASSERT_NE(scene, nullptr);
        uint32_t faces = 0;
        for (SceneNode* n = scene->nodes; n; n = n->next) {
            if (n->type == NODE_MESH) {
                auto* m = static_cast<MeshObject*>(n->object);
                for (uint32_t i = 0; i < m->faceCount; ++i) {
                    const Face& f = m->faces[i];
                    // Face corners are pointers into the mesh's own vertex array, so a bad index
                    // in the file would show up as a pointer outside this half-open range.
                    ASSERT_TRUE(f.a >= m->vertices && f.a < m->vertices + m->vertexCount);
                    ASSERT_TRUE(f.b >= m->vertices && f.b < m->vertices + m->vertexCount);
                    ASSERT_TRUE(f.c >= m->vertices && f.c < m->vertices + m->vertexCount);
                }
                if (!(m->state & STATE_HIDDEN)) {
                    faces += m->faceCount;
                }
            } else if (n->type == NODE_LIGHT) {
                faces += 1;
            }
        }
        // A lower bound: visible meshes count their faces, each light counts one, and cameras add
        // nothing.
        EXPECT_GE(scene->faceCount, faces);
    } catch (const SceneFatal&) {
        // A clean refusal.
    }
}

const fs::path kRealWorldModels = "/usr/share/assimp/models";

std::vector<fs::path> RealWorldFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error code, a missing directory answers false instead of throwing, and the caller
    // sees an empty list.
    if (!fs::is_directory(kRealWorldModels, ec)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(kRealWorldModels, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && ext == ".3ds") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the order of runs and of failure messages
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(SceneIndependentReader, Lib3dsAgreesOnAFixture) {
    std::vector<uint8_t> bytes = AgreementFixture();
    Summary theirs;
    ASSERT_TRUE(ReadWithLib3ds(WriteTemp(bytes, "agree.3ds"), theirs));
    Summary ours = Summarise(LoadBytes(bytes));
    EXPECT_EQ(ours.meshes, theirs.meshes);
    EXPECT_EQ(ours.cameras, theirs.cameras);
    EXPECT_EQ(ours.lights, theirs.lights);
    EXPECT_EQ(ours.materials, theirs.materials);
    EXPECT_EQ(ours.nodes, theirs.nodes);
    // Guards against two summaries that agree only because both are empty.
    EXPECT_EQ(ours.nodes.size(), 5u);
}

TEST(SceneIndependentReader, RealWorldFilesAgreeAndHostileVariantsEndCleanly) {
    std::vector<fs::path> files = RealWorldFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no 3DS files under " << kRealWorldModels << " (package assimp-testmodels)";
    }
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        std::vector<uint8_t> bytes = ReadAll(path);
        Summary theirs;
        // A file lib3ds rejects gives nothing to compare with, but its variants are still tried
        // below.
        if (ReadWithLib3ds(path, theirs)) {
            Scene* scene = nullptr;
            try {
                scene = LoadBytes(bytes, false, false);
            } catch (const SceneFatal& e) {
                ADD_FAILURE() << e.what();
                // A file that lib3ds reads and the loader refuses is a failure, and its variants
                // are skipped.
                continue;
            }
            Summary ours = Summarise(scene);
            EXPECT_EQ(ours.meshes, theirs.meshes);
            EXPECT_EQ(ours.cameras, theirs.cameras);
            EXPECT_EQ(ours.lights, theirs.lights);
        }
        for (const auto& variant : Variants(bytes)) {
            LoadsOrFailsCleanly(variant);
        }
    }
    for (const auto& variant : Variants(AgreementFixture())) {
        LoadsOrFailsCleanly(variant);
    }
}
