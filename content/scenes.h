// The five 3DS scenes of the show.
#pragma once
#include <vector>

#include "content/canvas.h"
#include "content/pack.h"

namespace content {

// scenes/*.3ds and the textures they name (textures/*.gif, flare.gif included).
std::vector<PackFile> BuildScenes();

}  // namespace content

namespace content {

// Scene 1's palette: the credits backdrop is drawn in it, since the DAC keeps the scene's
// colours while the backdrop shows.
Palette CredScenePalette();

}  // namespace content
