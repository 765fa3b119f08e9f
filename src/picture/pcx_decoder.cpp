// The PCX reader: version 5, run-length encoded, 256 colours in one plane or 16 colours in
// four 1-bit planes.
#include <cstring>

#include "picture/picture.h"
#include "picture/picture_internal.h"

namespace {

constexpr uint32_t kPcxHeaderSize = 128;
constexpr long kPcxPaletteSize = 768;

uint32_t HeaderU16(const uint8_t* header, int offset) {
    return header[offset] | (static_cast<uint32_t>(header[offset + 1]) << 8);
}

// One decoded row of one plane: `lineBytes` bytes of data, of which the pixels below `width`
// are kept; a run is cut at the end of the line. Rows are `width` bytes apart in the
// destination whatever the file's padding.
struct PcxLine {
    uint8_t* row;       // the row's first byte in the destination
    uint64_t writable;  // bytes of the row inside the destination
    uint64_t width;
    uint64_t lineBytes;
    uint32_t plane;
    bool onePlaneBit;  // 1 bit per pixel
};

void PcxEmit(const PcxLine& line, uint64_t byteIndex, uint8_t value) {
    if (!line.onePlaneBit) {
        if (byteIndex < line.writable) {
            line.row[byteIndex] = value;
        }
        return;
    }
    const uint64_t first = byteIndex * 8;
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if (first + bit < line.writable) {
            line.row[first + bit] |=
                static_cast<uint8_t>(((value >> (7 - bit)) & 1u) << line.plane);
        }
    }
}

// Past the end of the file every byte reads as 255: a run of 63 copies of 255, and so on to
// the end of the line. That is filled in at once, so a huge header cannot keep us reading.
void PcxFillPastEnd(const PcxLine& line, uint64_t byteIndex) {
    const uint64_t from = line.onePlaneBit ? byteIndex * 8 : byteIndex;
    const uint64_t lineEnd = line.onePlaneBit ? line.lineBytes * 8 : line.lineBytes;
    const uint64_t to = lineEnd < line.writable ? lineEnd : line.writable;
    for (uint64_t x = from; x < to; ++x) {
        if (line.onePlaneBit) {
            line.row[x] |= static_cast<uint8_t>(1u << line.plane);
        } else {
            line.row[x] = 255;
        }
    }
}

void PcxDecodeLine(std::FILE* file, const PcxLine& line) {
    uint64_t at = 0;
    while (at < line.lineBytes) {
        if (std::feof(file)) {
            PcxFillPastEnd(line, at);
            return;
        }
        const uint8_t b = PictureReadByte(file);
        if (b >= 0xC0) {
            uint32_t count = b & 0x3Fu;
            const uint8_t value = PictureReadByte(file);
            while (count-- > 0 && at < line.lineBytes) {
                PcxEmit(line, at++, value);
            }
        } else {
            PcxEmit(line, at++, b);
        }
    }
}

}  // namespace

PictureResult DecodePcxStream(std::FILE* file, PictureTarget target, uint8_t setPalette,
                              uint32_t* width, uint32_t* height) {
    long start = std::ftell(file);
    if (start < 0) {
        start = 0;
    }
    uint8_t header[kPcxHeaderSize];
    for (uint8_t& b : header) {
        b = PictureReadByte(file);
    }
    const uint32_t bitsPerPixel = header[3];
    const uint32_t planes = header[65];
    if (header[0] != 10 || header[1] != 5 || header[2] != 1 || (bitsPerPixel == 8 && planes != 1)) {
        return PICTURE_BAD_FILE;
    }
    const uint32_t xmin = HeaderU16(header, 4);
    const uint32_t ymin = HeaderU16(header, 6);
    const uint32_t xmax = HeaderU16(header, 8);
    const uint32_t ymax = HeaderU16(header, 10);
    // A window that ends before it begins is a bad header, not a picture of some 4 billion
    // pixels (the unsigned difference).
    if (xmin > xmax || ymin > ymax) {
        return PICTURE_BAD_FILE;
    }
    const uint32_t pictureWidth = xmax - xmin + 1u;
    const uint32_t pictureHeight = ymax - ymin + 1u;
    const uint32_t bytesPerLine = HeaderU16(header, 66);
    if (width) {
        *width = pictureWidth;
    }
    if (height) {
        *height = pictureHeight;
    }
    const bool onePlaneBit = bitsPerPixel == 1 && planes == 4;
    if (onePlaneBit) {
        std::memset(PicturePalette, 0, sizeof PicturePalette);
        for (int i = 0; i < 48; ++i) {
            PicturePalette[i] = static_cast<uint8_t>(header[16 + i] >> 2);
        }
    } else if (bitsPerPixel == 8 && planes == 1) {
        // The palette is the file's last 768 bytes. When the file is shorter than that there
        // is nowhere to seek, and the bytes after the header are taken instead.
        std::fseek(file, 0, SEEK_END);
        const long end = std::ftell(file);
        const long paletteAt = end - kPcxPaletteSize >= 0
                                   ? end - kPcxPaletteSize
                                   : start + static_cast<long>(kPcxHeaderSize);
        std::fseek(file, paletteAt, SEEK_SET);
        for (uint8_t& entry : PicturePalette) {
            entry = static_cast<uint8_t>(PictureReadByte(file) >> 2);
        }
        if (setPalette) {
            WritePictureDac();
        }
    } else {
        return PICTURE_BAD_FILE;
    }
    if (target.pixels == nullptr || pictureWidth == 0) {
        return PICTURE_DONE;
    }
    std::fseek(file, start + static_cast<long>(kPcxHeaderSize), SEEK_SET);

    // Each plane's line holds bytes-per-line bytes; a header that claims fewer than the width
    // needs is read as the width alone, as files without the field were.
    const uint64_t needed =
        onePlaneBit ? (static_cast<uint64_t>(pictureWidth) + 7) / 8 : pictureWidth;
    PcxLine line{};
    line.width = pictureWidth;
    line.lineBytes = bytesPerLine > needed ? bytesPerLine : needed;
    line.onePlaneBit = onePlaneBit;
    for (uint64_t y = 0; y < pictureHeight; ++y) {
        const uint64_t rowStart = y * pictureWidth;
        if (rowStart >= target.size) {
            break;
        }
        line.row = target.pixels + rowStart;
        const uint64_t room = target.size - rowStart;
        line.writable = room < line.width ? room : line.width;
        std::memset(line.row, 0, line.writable);
        for (line.plane = 0; line.plane < planes; ++line.plane) {
            PcxDecodeLine(file, line);
        }
    }
    return PICTURE_DONE;
}
