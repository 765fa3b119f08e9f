// libpng as the reader of the PNGs we write.
#pragma once
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One decoded PNG. Look at the other fields only when ok is true, because a failure halfway can
// leave some of them filled.
struct ReadPng {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};

// libpng leaves by longjmp on an error; nothing here needs cleaning up but its own structs.
inline bool ReadPngStream(std::FILE* f, ReadPng& r) {
    // Null handlers select libpng's defaults: errors are printed to standard error and then jump
    // to the setjmp point.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // This must come before the first read. An error in any later libpng call lands here a second
    // time with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    r.colourType = png_get_color_type(png, info);
    r.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // Without a PLTE chunk count stays 0 and the palette stays empty.
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
        r.palette.insert(r.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    }
    // One byte is reserved per pixel and no conversion is requested, so the image must need no
    // more than 8 bits per pixel.
    r.pixels.resize(static_cast<size_t>(r.width) * r.height);
    for (uint32_t y = 0; y < r.height; ++y) {
        png_read_row(png, &r.pixels[static_cast<size_t>(y) * r.width], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ok stays false when the file cannot be opened. Otherwise the file is closed here after success
// and failure alike, as ReadPngStream leaves it open.
inline ReadPng ReadPngFile(const std::string& path) {
    ReadPng r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return r;
    }
    r.ok = ReadPngStream(f, r);
    std::fclose(f);
    return r;
}
