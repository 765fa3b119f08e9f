#include "host/png_file.h"

#include <libdeflate.h>

#include <cstring>

#include "platform/whole_file.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A chunk whose `size` data bytes are already in place at out[at + 8]: its length, type and CRC
// around them.
void CloseChunk(std::vector<uint8_t>& out, size_t at, const char type[4], size_t size) {
    uint8_t* chunk = out.data() + at;
    PutBigEndian32(chunk, static_cast<uint32_t>(size));
    std::memcpy(chunk + 4, type, 4);
    PutBigEndian32(chunk + 8 + size,
                   static_cast<uint32_t>(libdeflate_crc32(0, chunk + 4, size + 4)));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + 12 + size);
    if (size > 0) {
        std::memcpy(out.data() + at + 8, data, size);
    }
    CloseChunk(out, at, type, size);
}

// One compressor per thread and level, kept: making one costs more than compressing a frame.
libdeflate_compressor* Compressor(int level) {
    struct Held {
        int level = -1;
        libdeflate_compressor* compressor = nullptr;
        ~Held() { libdeflate_free_compressor(compressor); }
    };
    thread_local Held held;
    if (held.level != level) {
        libdeflate_free_compressor(held.compressor);
        held.compressor = libdeflate_alloc_compressor(level);
        held.level = held.compressor != nullptr ? level : -1;
    }
    return held.compressor;
}

}  // namespace

bool EncodeIndexedPng(uint32_t width, uint32_t height, uint32_t pitch, const uint8_t* pixels,
                      const uint8_t dac6[768], int level, std::vector<uint8_t>& out) {
    out.clear();
    // Rows and their filter bytes must fit the compressor's size type.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || pitch < width ||
        (uint64_t{width} + 1) * height > (uint64_t{1} << 31) || pixels == nullptr ||
        dac6 == nullptr || level < 1 || level > 12) {
        return false;
    }
    libdeflate_compressor* compressor = Compressor(level);
    if (compressor == nullptr) {
        return false;
    }
    // Every row unfiltered (filter byte 0): for palette indices the neighbour filters only add
    // work, as libpng's own default for palette images says.
    thread_local std::vector<uint8_t> raw;
    const size_t rowBytes = size_t{width} + 1;
    raw.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw[y * rowBytes] = 0;
        std::memcpy(&raw[y * rowBytes + 1], pixels + size_t{y} * pitch, width);
    }
    out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
    uint8_t header[13];
    PutBigEndian32(header, width);
    PutBigEndian32(header + 4, height);
    header[8] = 8;   // bits a pixel
    header[9] = 3;   // palette
    header[10] = 0;  // deflate
    header[11] = 0;  // the adaptive filters
    header[12] = 0;  // not interlaced
    AppendChunk(out, "IHDR", header, sizeof header);
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) {
        palette[i] = static_cast<uint8_t>(((dac6[i] << 2) | (dac6[i] >> 4)) & 0xFF);
    }
    AppendChunk(out, "PLTE", palette, sizeof palette);
    const size_t at = out.size();
    const size_t bound = libdeflate_zlib_compress_bound(compressor, raw.size());
    out.resize(at + 12 + bound);
    const size_t packed =
        libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data() + at + 8, bound);
    if (packed == 0) {
        out.clear();
        return false;
    }
    out.resize(at + 12 + packed);
    CloseChunk(out, at, "IDAT", packed);
    AppendChunk(out, "IEND", nullptr, 0);
    return true;
}

bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t pitch,
                     const uint8_t* pixels, const uint8_t dac6[768]) {
    std::vector<uint8_t> bytes;
    // When encoding fails, && skips the write and an existing file stays untouched.
    return EncodeIndexedPng(width, height, pitch, pixels, dac6, kPngLevelTool, bytes) &&
           WriteFileWhole(path, bytes.data(), bytes.size());
}
