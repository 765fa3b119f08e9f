/*
 * Hashes pictures and sound with XXH3 so that equal content gives equal values whatever form it
 * came in. Frames are turned into RGB through their DAC first, and sound may be hashed whole or
 * piece by piece.
 */
#include "host/frame_hash.h"

#include <xxhash.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kFrameBytes = size_t{HostFrame::kWidth} * HostFrame::kHeight * 3;
}

uint64_t HashRgbPixels(const uint8_t* rgb, size_t bytes) {
    return XXH3_64bits(rgb, bytes);
}

uint64_t HashHostFrame(const HostFrame& frame) {
    uint8_t lut[256][3];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Converting the 256 colours once leaves a table lookup for each pixel; index 5 takes
            // its colour from dac entries 15 to 17.
            lut[i][c] = DacTo8Bit(frame.dac[i * 3 + c]);
        }
    }
    // Widened into a buffer each thread keeps, then hashed in one pass.
    thread_local std::vector<uint8_t> rgb(kFrameBytes);
    const uint8_t* in = frame.pixels.data();
    uint8_t* out = rgb.data();
    for (size_t i = 0; i < size_t{HostFrame::kWidth} * HostFrame::kHeight; ++i, out += 3) {
        std::memcpy(out, lut[in[i]], 3);
    }
    return XXH3_64bits(rgb.data(), kFrameBytes);
}

uint64_t HashSound(const int16_t* stereo, size_t frames) {
    static_assert(std::endian::native == std::endian::little);  // the WAV's byte order
    // A sample frame is two 16-bit samples, 4 bytes: 100 frames hash 400 bytes.
    return XXH3_64bits(stereo, frames * 4);
}

// Allocated by the library, whose state's size is its own business.
SoundSliceHash::SoundSliceHash() : state_(XXH3_createState()) {
    XXH3_64bits_reset(state_);
}

SoundSliceHash::~SoundSliceHash() {
    XXH3_freeState(state_);
}

void SoundSliceHash::Add(const int16_t* stereo, size_t frames) {
    XXH3_64bits_update(state_, stereo, frames * 4);
    frames_ += static_cast<uint32_t>(frames);
}

uint64_t SoundSliceHash::Take(uint32_t& frames) {
    const uint64_t hash = XXH3_64bits_digest(state_);
    frames = frames_;
    frames_ = 0;
    // Taking the digest leaves the state as it was, so without this reset the next slice would
    // include this one.
    XXH3_64bits_reset(state_);
    return hash;
}
