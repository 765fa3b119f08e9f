#include "host/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// libpng reports errors by longjmp; everything that must be cleaned up lives outside the
// jump's reach (in WriteIndexedPng's caller frame).
bool WritePngStream(std::FILE* file, uint32_t width, uint32_t height, uint32_t pitch,
                    const uint8_t* pixels, const png_color* palette) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * pitch);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t pitch,
                     const uint8_t* pixels, const uint8_t dac6[768]) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || pitch < width ||
        pixels == nullptr || dac6 == nullptr) {
        return false;
    }
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* v = dac6 + i * 3;
        auto expand = [](uint8_t c) { return static_cast<png_byte>(((c << 2) | (c >> 4)) & 0xFF); };
        palette[i] = png_color{expand(v[0]), expand(v[1]), expand(v[2])};
    }
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = WritePngStream(file, width, height, pitch, pixels, palette);
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
