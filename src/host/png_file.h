// 8-bit indexed PNG files for captures and the tools' pictures.
#pragma once
#include <cstdint>
#include <string>

// Writes width x height palette indices (rows `pitch` bytes apart) with the 6-bit DAC palette
// expanded to 8 bits as (v << 2) | (v >> 4). The same pixels give the same bytes: no time
// stamp, no text. Written beside the target and renamed, so a failure leaves no half file.
bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t pitch,
                     const uint8_t* pixels, const uint8_t dac6[768]);
