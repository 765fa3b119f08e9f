// The still pictures of the show: textures/badgrobb.gif, log.gif, open.gif, credits.gif,
// grobb3.gif, grobb1.gif, grobb2.gif, killer.gif.
#pragma once
#include <vector>

#include "content/pack.h"

namespace content {

std::vector<PackFile> BuildPictures();

}  // namespace content
