// The hashes that prove a capture exact: XXH3 (64 bits) of a frame's pixels as the screen shows
// them, 8-bit r, g, b a pixel, rows top to bottom (so a PNG of indices and palette and a video
// decoded to RGB give the same hash for the same picture), and of a frame's slice of the
// soundtrack as 16-bit little-endian interleaved stereo, the bytes of a WAV's data.
#pragma once
#include <cstddef>
#include <cstdint>

#include <xxhash.h>

#include "platform/host_port.h"

uint64_t HashRgbPixels(const uint8_t* rgb, size_t bytes);
// The same hash of the frame through its DAC, without making the RGB copy first.
uint64_t HashHostFrame(const HostFrame& frame);
uint64_t HashSound(const int16_t* stereo, size_t frames);

// A frame's slice of the soundtrack, which may come in several pieces: the same hash as
// HashSound of the pieces joined.
class SoundSliceHash {
  public:
    SoundSliceHash();
    SoundSliceHash(const SoundSliceHash&) = delete;
    SoundSliceHash& operator=(const SoundSliceHash&) = delete;
    ~SoundSliceHash();
    void Add(const int16_t* stereo, size_t frames);
    // The hash of what came since the last Take, and its sample frames; starts again.
    uint64_t Take(uint32_t& frames);

  private:
    XXH3_state_t* state_;
    uint32_t frames_ = 0;
};
