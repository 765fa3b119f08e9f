// 8-bit indexed PNG files for captures and the tools' pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// libdeflate levels (1 to 12): tools write small files; a capture writes ten thousand frames
// and favours speed.
constexpr int kPngLevelTool = 6;
constexpr int kPngLevelCapture = 1;

// Encodes width x height palette indices (rows `pitch` bytes apart) with the 6-bit DAC palette
// expanded to 8 bits as (v << 2) | (v >> 4) into `out` (replaced), deflated by libdeflate with
// every row unfiltered. The same pixels and level give the same bytes: no time stamp, no text.
// False on bad arguments.
bool EncodeIndexedPng(uint32_t width, uint32_t height, uint32_t pitch, const uint8_t* pixels,
                      const uint8_t dac6[768], int level, std::vector<uint8_t>& out);

// EncodeIndexedPng at the tools' level, written whole (platform/whole_file.h). False with errno
// set when it cannot be written.
bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t pitch,
                     const uint8_t* pixels, const uint8_t dac6[768]);
