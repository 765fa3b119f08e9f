// The five 3DS scenes of the show.
#pragma once
#include <vector>

#include "content/canvas.h"
#include "content/pack.h"

namespace content {

// What the scenes' textures show. The two region variants exist to find seams: every region of
// a texture (a band of a banded texture, a quadrant of a floor) is one flat colour of its own,
// and in the truth variant every vertex's texel is moved to the middle of its face's region,
// so each face shows its region's colour whatever the sampling does. A pixel where the two
// differ took a texel from another region.
enum class TextureVariant { kShow, kRegionMask, kRegionTruth };

// scenes/*.3ds and the textures they name (textures/*.gif, flare.gif included).
std::vector<PackFile> BuildScenes(TextureVariant variant = TextureVariant::kShow);

}  // namespace content

namespace content {

// Scene 1's palette: the credits backdrop is drawn in it, since the DAC keeps the scene's
// colours while the backdrop shows.
Palette CredScenePalette();

}  // namespace content
