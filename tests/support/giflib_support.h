// giflib as the independent reader and writer the picture tests compare against.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The first image of a GIF as giflib decodes it. ok stays false, and the rest empty, when the
// bytes cannot be decoded or hold no image.
struct GiflibPicture {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width x height, rows in display order
    std::vector<uint8_t> palette;  // the image's colour table (local, else global), 8-bit RGB
};

// What EncodeWithGiflib writes. pixels must hold width x height colour indices, since rows are
// copied from it without a size check.
struct GiflibFixture {
    int width = 1;
    int height = 1;
    std::vector<uint8_t> pixels;
    int colours = 2;
    std::vector<uint8_t> palette;  // 8-bit RGB, colours entries (padded by the writer)
    bool gif89 = false;
    bool extensions = false;  // a graphic control and a comment block before the image
    bool localTable = false;  // the palette goes into a local table; the global one is grey
    bool interlace = false;
};

namespace giflib_detail {

// Stands in for a file through giflib's UserData pointer. Decoding reads in from offset at,
// encoding appends to out. in is borrowed, so the bytes must outlive the decoding.
struct Memory {
    const std::vector<uint8_t>* in = nullptr;
    size_t at = 0;
    std::vector<uint8_t> out;
};

// Near the end the read is cut short: with 10 bytes left and n = 16 it copies 10 and returns 10,
// then 0 on the next call. giflib sees the short count as the end of the data.
inline int Read(GifFileType* gif, GifByteType* buffer, int n) {
    auto* m = static_cast<Memory*>(gif->UserData);
    const size_t left = m->in->size() - m->at;
    const size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    std::memcpy(buffer, m->in->data() + m->at, take);
    m->at += take;
    return static_cast<int>(take);
}

// giflib compares the returned count with the one it asked for, so returning n reports success.
inline int Write(GifFileType* gif, const GifByteType* buffer, int n) {
    auto* m = static_cast<Memory*>(gif->UserData);
    m->out.insert(m->out.end(), buffer, buffer + n);
    return n;
}

}  // namespace giflib_detail

inline GiflibPicture DecodeWithGiflib(const std::vector<uint8_t>& bytes) {
    GiflibPicture result;
    giflib_detail::Memory memory;
    memory.in = &bytes;
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, giflib_detail::Read, &error);
    if (gif == nullptr) {
        return result;
    }
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        // A local colour table overrides the global one for its image. With neither, the palette
        // stays empty.
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        result.ok = true;
        result.width = image.ImageDesc.Width;
        result.height = image.ImageDesc.Height;
        result.pixels.assign(image.RasterBits,
                             image.RasterBits + static_cast<size_t>(result.width) * result.height);
        // DGifSlurp has already put interlaced rows in display order.
        if (map != nullptr) {
            for (int i = 0; i < map->ColorCount; ++i) {
                result.palette.push_back(map->Colors[i].Red);
                result.palette.push_back(map->Colors[i].Green);
                result.palette.push_back(map->Colors[i].Blue);
            }
        }
    }
    // Closing frees the saved images and colour maps, so everything wanted has been copied into
    // result by now.
    DGifCloseFile(gif, &error);
    return result;
}

inline std::vector<uint8_t> EncodeWithGiflib(const GiflibFixture& f) {
    giflib_detail::Memory memory;
    int error = 0;
    GifFileType* gif = EGifOpen(&memory, giflib_detail::Write, &error);
    if (gif == nullptr) {
        return {};
    }
    // GIF colour tables have power-of-two sizes, and GifMakeMapObject refuses others. Five colours
    // give 2, 4, then 8 entries.
    int size = 2;
    while (size < f.colours) {
        size *= 2;
    }
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (int i = 0; i < size; ++i) {
        // An entry is taken only if its last byte, i * 3 + 2, lies inside the palette: 9 bytes
        // serve entries 0 to 2. The remaining entries become black.
        const bool have = i < f.colours && static_cast<size_t>(i * 3 + 2) < f.palette.size();
        map->Colors[i].Red = have ? f.palette[i * 3] : 0;
        map->Colors[i].Green = have ? f.palette[i * 3 + 1] : 0;
        map->Colors[i].Blue = have ? f.palette[i * 3 + 2] : 0;
    }
    // With localTable set this becomes the global table, so a reader that ignores the local one
    // gets plain grey instead of the expected colours.
    ColorMapObject* grey = GifMakeMapObject(size, nullptr);
    for (int i = 0; i < size; ++i) {
        grey->Colors[i] = GifColorType{128, 128, 128};
    }
    // Extension blocks belong to GIF89a, so they force that version. It must be set before the
    // screen descriptor, because that call also writes the version header.
    EGifSetGifVersion(gif, f.gif89 || f.extensions);
    bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, f.localTable ? grey : map) == GIF_OK;
    if (ok && f.extensions) {
        const GifByteType control[4] = {0x04, 0x0A, 0x00, 0x00};
        const char comment[] = "made for a test";
        // The length leaves out the terminating zero, so 15 characters are written.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
             EGifPutExtension(gif, COMMENT_EXT_FUNC_CODE, sizeof comment - 1, comment) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, f.width, f.height, f.interlace,
                                f.localTable ? map : nullptr) == GIF_OK;
    if (ok) {
        std::vector<uint8_t> row(static_cast<size_t>(f.width));
        // giflib writes lines in the order they are handed over, so interlacing is done here. For
        // height 10 the passes send rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
        const int starts[] = {0, 4, 2, 1};
        const int steps[] = {8, 8, 4, 2};
        const int passes = f.interlace ? 4 : 1;
        for (int pass = 0; ok && pass < passes; ++pass) {
            const int start = f.interlace ? starts[pass] : 0;
            const int step = f.interlace ? steps[pass] : 1;
            for (int y = start; ok && y < f.height; y += step) {
                // EGifPutLine takes a non-const line and may change it, so it gets a copy and the
                // fixture stays untouched.
                std::memcpy(row.data(), &f.pixels[static_cast<size_t>(y) * f.width], row.size());
                ok = EGifPutLine(gif, row.data(), f.width) == GIF_OK;
            }
        }
    }
    // giflib made its own copies of the maps, so these two are still ours to free, whether or not
    // the writing worked.
    GifFreeMapObject(map);
    GifFreeMapObject(grey);
    // The close comes first in the condition so that it also runs after a failure. It writes the
    // trailer too, so memory.out is complete only after it.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) {
        return {};
    }
    return memory.out;
}
