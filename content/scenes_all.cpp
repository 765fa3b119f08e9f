#include <array>
#include <cmath>
#include <set>

#include "content/scenes.h"
#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {
namespace {

int RowEdge(const SceneTexture& t, int r) {
    return t.rowEdges.empty() ? r * kTextureSize / t.regionRows
                              : t.rowEdges[static_cast<size_t>(r)];
}

int RegionRows(const SceneTexture& t) {
    return t.rowEdges.empty() ? t.regionRows : static_cast<int>(t.rowEdges.size()) - 1;
}

int RegionOf(const SceneTexture& t, double col, double row) {
    auto wrap = [](double v) {
        int i = static_cast<int>(std::floor(v));
        return ((i % kTextureSize) + kTextureSize) % kTextureSize;
    };
    int y = wrap(row), r = 0;
    while (r + 1 < RegionRows(t) && y >= RowEdge(t, r + 1)) {
        ++r;
    }
    return r * t.regionColumns + wrap(col) * t.regionColumns / kTextureSize;
}

// Texture m's region r in a colour no other region of the scene has.
uint8_t RegionColour(size_t m, int r) {
    return static_cast<uint8_t>(1 + m * 4 + static_cast<size_t>(r));
}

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
        if (m >= b.textures.size()) {
            continue;
        }
        const SceneTexture& t = b.textures[m];
        std::vector<std::array<double, 2>> texels = mesh.texels;
        for (const Face3& f : mesh.faces) {
            double col = (mesh.texels[f.a][0] + mesh.texels[f.b][0] + mesh.texels[f.c][0]) / 3;
            double row = (mesh.texels[f.a][1] + mesh.texels[f.b][1] + mesh.texels[f.c][1]) / 3;
            int r = RegionOf(t, col, row);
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
        if (variant != TextureVariant::kShow) {
            MakeRegionVariant(b, variant);
        }
        files.push_back({"scenes/" + b.file, WriteScene(b.scene)});
        for (const SceneTexture& t : b.textures) {
            if (written.insert(t.file).second) {
                files.push_back({"textures/" + t.file, EncodeCanvas(t.picture, b.palette)});
            }
        }
    }
    files.push_back({"textures/flare.gif", EncodeCanvas(TexFlare(), FlarePalette())});
    return files;
}

}  // namespace content
