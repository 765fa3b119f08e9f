// A frame for video sites: nearest-neighbour to 1280 x 960 (square pixels at 4:3; each screen
// pixel a 4 x 4 or 4 x 5 block), as planar 4:2:0 YUV with BT.709 limited-range values, the form
// H.264 encoders take without a conversion of their own.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/host_port.h"

constexpr uint32_t kVideoSiteWidth = 1280;
constexpr uint32_t kVideoSiteHeight = 960;

// `out` becomes the Y plane, then U, then V (1280 x 960 + 2 x 640 x 480 bytes).
void HostFrameToVideoSiteYuv(const HostFrame& frame, std::vector<uint8_t>& out);
