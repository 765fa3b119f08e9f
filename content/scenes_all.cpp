/*
 * Builds the packed scene files by running each scene builder, rewriting its bundle in place and
 * encoding the result. Faces are assigned to a texture region by the middle of their three texels,
 * and both the texture split and the seam-finding variants rest on that one rule. The split runs
 * first, then the optional recolouring, and only then are the scene and its textures written,
 * since both earlier steps change texels and pictures. Throughout, a bundle's textures and
 * materials are parallel lists: texture m belongs to material m.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "content/scenes.h"
#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {
namespace {

// Accepts r from 0 up to and including the row count, so the edge after the last row can be asked
// for: with two even rows, r = 2 gives 256.
int RowEdge(const SceneTexture& t, int r) {
    return t.rowEdges.empty() ? r * kTextureSize / t.regionRows
                              : t.rowEdges[static_cast<size_t>(r)];
}

// Explicit edges include both the top and the bottom one, so three edges make two rows.
int RegionRows(const SceneTexture& t) {
    return t.rowEdges.empty() ? t.regionRows : static_cast<int>(t.rowEdges.size()) - 1;
}

// Regions are numbered row by row from the top left. Texels may lie outside the picture, since
// they are wrapped first.
int RegionOf(const SceneTexture& t, double col, double row) {
    auto wrap = [](double v) {
        int i = static_cast<int>(std::floor(v));
        // The second modulo is for negative texels, where C++'s % yields a negative remainder: -1
        // becomes 255.
        return ((i % kTextureSize) + kTextureSize) % kTextureSize;
    };
    int y = wrap(row), r = 0;
    // A texel exactly on an edge belongs to the row below it: with edges 0, 128 and 256, row 128
    // is in region row 1.
    while (r + 1 < RegionRows(t) && y >= RowEdge(t, r + 1)) {
        ++r;
    }
    return r * t.regionColumns + wrap(col) * t.regionColumns / kTextureSize;
}

// A face seen almost edge on steps over many texels a pixel, and its last pixel can land
// farther past its own texels than any margin: in a shared texture, in a neighbouring region
// (a box side of the wrong light, a floor cell of another version). So a texture marked
// `ownTextures` becomes one texture per region, the region's picture scaled up to all 256 x
// 256 texels, where wherever a face strays to (modulo 256 either way) is still its region; a
// mesh with faces in several regions is split into one mesh per region, each on a copy of its
// node. The faces' texels scale with their region, so every face shows what it showed.
// The region of face f of a mesh, from its texels' middle.
int FaceRegion(const SceneTexture& t, const MeshDesc& mesh, const Face3& f, double& col,
               double& row) {
    // The middle is handed back unwrapped, because the caller needs to know which repeat of the
    // texture the face lies in.
    col = (mesh.texels[f.a][0] + mesh.texels[f.b][0] + mesh.texels[f.c][0]) / 3;
    row = (mesh.texels[f.a][1] + mesh.texels[f.b][1] + mesh.texels[f.c][1]) / 3;
    return RegionOf(t, col, row);
}

void GiveEachRegionItsOwnTexture(SceneBundle& b) {
    SceneDesc& s = b.scene;
    // Counted before the loop, as the new textures and materials are appended to the same lists
    // and must not be split again.
    const size_t materials = b.textures.size();
    for (size_t m = 0; m < materials; ++m) {
        if (!b.textures[m].ownTextures) {
            continue;
        }
        // A copy, because slot m is overwritten below and appending to the list can move its
        // elements.
        const SceneTexture shared = b.textures[m];
        const std::string stem = shared.file.substr(0, shared.file.size() - 4);  // no ".gif"
        const std::string name = s.materials[m].name;
        const size_t meshes = s.meshes.size();
        // Only the regions some face shows: each costs a texture block.
        std::map<int, size_t> regionMaterial;
        for (size_t i = 0; i < meshes; ++i) {
            if (s.meshes[i].material == name) {
                for (const Face3& f : s.meshes[i].faces) {
                    double col, row;
                    // The 0 only registers the region; the next loop fills in the real material
                    // index.
                    regionMaterial[FaceRegion(shared, s.meshes[i], f, col, row)] = 0;
                }
            }
        }
        bool firstRegion = true;
        for (auto& [r, material] : regionMaterial) {
            const int x0 = r % shared.regionColumns * kTextureSize / shared.regionColumns;
            const int y0 = RowEdge(shared, r / shared.regionColumns);
            const int width = kTextureSize / shared.regionColumns;
            const int height = RowEdge(shared, r / shared.regionColumns + 1) - y0;
            Canvas picture(kTextureSize, kTextureSize);
            for (int y = 0; y < kTextureSize; ++y) {
                for (int x = 0; x < kTextureSize; ++x) {
                    // Nearest-texel enlargement: with four columns, region 1 starts at column 64
                    // and is 64 wide, so x = 255 reads column 64 + 63 = 127.
                    picture.Set(x, y,
                                shared.picture.px[static_cast<size_t>(
                                    (y0 + y * height / kTextureSize) * kTextureSize + x0 +
                                    x * width / kTextureSize)]);
                }
            }
            // The lowest region in use keeps the old file name and material slot, so that material
            // index and name stay valid.
            if (firstRegion) {
                b.textures[m] = {shared.file, picture};
                material = m;
                firstRegion = false;
                continue;
            }
            const std::string letter(1, static_cast<char>('a' + r));
            s.materials.push_back({name + letter, stem + letter + ".gif"});
            b.textures.push_back({stem + letter + ".gif", picture});
            material = s.materials.size() - 1;
        }
        for (size_t i = 0; i < meshes; ++i) {
            if (s.meshes[i].material != name) {
                continue;
            }
            // Copied since s.meshes[i] is replaced by its first part and later parts are appended
            // to the same vector.
            const MeshDesc whole = s.meshes[i];
            std::map<int, MeshDesc> parts;
            std::map<int, std::map<uint16_t, uint16_t>> taken;  // whole's vertex -> part's
            for (const Face3& f : whole.faces) {
                double col, row;
                const int r = FaceRegion(shared, whole, f, col, row);
                const int regionRow = r / shared.regionColumns;
                // The region's left edge in the repeat the face lies in. With four columns and a
                // face middle at 350, the region is 1 and x0 is 64 + 256 = 320, so a texel at 330
                // becomes (330 - 320) * 4 = 40.
                const double x0 = r % shared.regionColumns * kTextureSize / shared.regionColumns +
                                  kTextureSize * std::floor(col / kTextureSize);
                const double y0 =
                    RowEdge(shared, regionRow) + kTextureSize * std::floor(row / kTextureSize);
                const double sx = shared.regionColumns;
                const double sy = static_cast<double>(kTextureSize) /
                                  (RowEdge(shared, regionRow + 1) - RowEdge(shared, regionRow));
                MeshDesc& part = parts[r];
                uint16_t corners[3] = {f.a, f.b, f.c};
                for (uint16_t& c : corners) {
                    // Vertices are copied once per region, so faces of one region go on sharing
                    // them, while a vertex used by two regions is duplicated.
                    auto found = taken[r].find(c);
                    if (found == taken[r].end()) {
                        const auto& t = whole.texels[c];
                        uint16_t v =
                            part.AddVertex(whole.vertices[c], (t[0] - x0) * sx, (t[1] - y0) * sy);
                        found = taken[r].emplace(c, v).first;
                    }
                    c = found->second;
                }
                // Pushed directly, not through AddFace, to keep the corner order and with it the
                // winding already chosen.
                part.faces.push_back({corners[0], corners[1], corners[2]});
            }
            bool first = true;
            // The first part takes over the mesh's slot and name, so existing nodes still find it;
            // only the other parts need nodes of their own.
            for (auto& [r, part] : parts) {
                part.material = s.materials[regionMaterial[r]].name;
                part.origin = whole.origin;
                part.name = whole.name + (first ? "" : std::string(1, static_cast<char>('a' + r)));
                if (first) {
                    s.meshes[i] = part;
                    first = false;
                    continue;
                }
                s.meshes.push_back(part);
                // The node count is fixed beforehand so the copies aren't visited. Appending them
                // leaves existing indices alone, and a copy's parent still comes before it;
                // children stay attached to the original node.
                for (size_t n = 0, nodes = s.nodes.size(); n < nodes; ++n) {
                    if (s.nodes[n].object == whole.name) {
                        ObjectNodeDesc copy = s.nodes[n];
                        copy.object = part.name;
                        s.nodes.push_back(copy);
                    }
                }
            }
        }
    }
}

// Texture m's region r in a colour no other region of the scene has.
uint8_t RegionColour(size_t m, int r) {
    return static_cast<uint8_t>(1 + m * 4 + static_cast<size_t>(r));
}

// Expects the split to be done already, so that the textures tested are the ones the show uses.
void MakeRegionVariant(SceneBundle& b, TextureVariant variant) {
    for (size_t m = 0; m < b.textures.size(); ++m) {
        SceneTexture& t = b.textures[m];
        for (int y = 0; y < kTextureSize; ++y) {
            for (int x = 0; x < kTextureSize; ++x) {
                t.picture.Set(x, y, RegionColour(m, RegionOf(t, x, y)));
            }
        }
    }
    if (variant != TextureVariant::kRegionTruth) {
        return;
    }
    for (MeshDesc& mesh : b.scene.meshes) {
        size_t m = 0;
        while (m < b.scene.materials.size() && b.scene.materials[m].name != mesh.material) {
            ++m;
        }
        // A mesh whose material isn't found, or has no texture at its index, keeps its texels.
        if (m >= b.textures.size()) {
            continue;
        }
        const SceneTexture& t = b.textures[m];
        // Changes go to a copy, so a face sharing vertices with an earlier one is still judged by
        // its original texels.
        std::vector<std::array<double, 2>> texels = mesh.texels;
        for (const Face3& f : mesh.faces) {
            double col = (mesh.texels[f.a][0] + mesh.texels[f.b][0] + mesh.texels[f.c][0]) / 3;
            double row = (mesh.texels[f.a][1] + mesh.texels[f.b][1] + mesh.texels[f.c][1]) / 3;
            int r = RegionOf(t, col, row);
            // With two even columns and rows, region 1 has its middle at column 1.5 * 256 / 2 =
            // 192 and row (0 + 128) / 2 = 64.
            std::array<double, 2> middle = {
                (r % t.regionColumns + 0.5) * kTextureSize / t.regionColumns,
                (RowEdge(t, r / t.regionColumns) + RowEdge(t, r / t.regionColumns + 1)) / 2.0};
            texels[f.a] = texels[f.b] = texels[f.c] = middle;
        }
        mesh.texels = texels;
    }
}

}  // namespace

std::vector<PackFile> BuildScenes(TextureVariant variant) {
    std::vector<PackFile> files;
    std::set<std::string> written;
    SceneBundle (*builders[])() = {BuildCredScene, BuildBahScene, BuildBah2Scene, BuildDogScene,
                                   BuildBirdScene};
    for (auto build : builders) {
        SceneBundle b = build();
        GiveEachRegionItsOwnTexture(b);
        if (variant != TextureVariant::kShow) {
            MakeRegionVariant(b, variant);
        }
        files.push_back({"scenes/" + b.file, WriteScene(b.scene)});
        for (const SceneTexture& t : b.textures) {
            // A texture named by several scenes is packed once, with the picture and palette of
            // the first scene that names it.
            if (written.insert(t.file).second) {
                files.push_back({"textures/" + t.file, EncodeCanvas(t.picture, b.palette)});
            }
        }
    }
    files.push_back({"textures/flare.gif", EncodeCanvas(TexFlare(), FlarePalette())});
    return files;
}

}  // namespace content
