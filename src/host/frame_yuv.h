// A frame for video sites, as planar 4:4:4 YUV with BT.709 limited-range values at the screen's
// own 320 x 200: a fifth of the bytes of an RGB frame at 1280 x 960 through the pipe, and a
// tenth of 4:2:0 at that size. ffmpeg scales it nearest-neighbour to 1280 x 960 (square pixels
// at 4:3; each screen pixel a 4 x 4 or 4 x 5 block) and to 4:2:0 in threads of its own.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/host_port.h"

constexpr uint32_t kVideoSiteWidth = 1280;
constexpr uint32_t kVideoSiteHeight = 960;

// `out` becomes the Y plane, then U, then V (3 x 320 x 200 bytes).
void HostFrameToYuv444(const HostFrame& frame, std::vector<uint8_t>& out);
