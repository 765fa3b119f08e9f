/*
 * Runs the five builders in a fixed order and packs every scene followed by its textures, encoded
 * in that scene's palette, with the shared flare picture appended last.
 */
#include <set>

#include "content/scenes.h"
#include "content/scenes_common.h"
#include "content/textures.h"

namespace content {

std::vector<PackFile> BuildScenes() {
    std::vector<PackFile> files;
    std::set<std::string> written;
    SceneBundle (*builders[])() = {BuildCredScene, BuildBahScene, BuildBah2Scene, BuildDogScene,
                                   BuildBirdScene};
    for (auto build : builders) {
        SceneBundle b = build();
        files.push_back({"scenes/" + b.file, WriteScene(b.scene)});
        for (const SceneTexture& t : b.textures) {
            // insert reports false for a name already packed, so the first scene to use it decides
            // picture and palette.
            if (written.insert(t.file).second) {
                files.push_back({"textures/" + t.file, EncodeCanvas(t.picture, b.palette)});
            }
        }
    }
    files.push_back({"textures/flare.gif", EncodeCanvas(TexFlare(), FlarePalette())});
    return files;
}

}  // namespace content
