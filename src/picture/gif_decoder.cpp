// The GIF reader: the first image of a file, LZW codes straight into the destination.
#include <cstring>
#include <vector>

#include "picture/picture.h"
#include "picture/picture_internal.h"

namespace {

constexpr uint32_t kGifTableSize = 4097;
constexpr uint32_t kGifMaxWidth = 12;

// Codes come packed LSB first in sub-blocks of up to 255 bytes, each after its length byte.
// An empty sub-block or the end of the file ends the stream: no code is made up from nothing.
struct GifBitReader {
    std::FILE* file;
    uint8_t block[255];
    uint32_t blockLeft;
    uint32_t blockAt;
    uint32_t currentByte;
    uint32_t bitsLeft;
    bool ended;
};

bool GifNextByte(GifBitReader& reader, uint32_t& byte) {
    if (reader.blockLeft == 0) {
        if (reader.ended) {
            return false;
        }
        const int length = std::getc(reader.file);
        const size_t got =
            length > 0 ? std::fread(reader.block, 1, static_cast<size_t>(length), reader.file) : 0;
        if (got == 0) {
            reader.ended = true;
            return false;
        }
        reader.blockLeft = static_cast<uint32_t>(got);
        reader.blockAt = 0;
    }
    byte = reader.block[reader.blockAt++];
    reader.blockLeft--;
    return true;
}

bool GifReadCode(GifBitReader& reader, uint32_t width, uint32_t& code) {
    if (reader.bitsLeft == 0) {
        if (!GifNextByte(reader, reader.currentByte)) {
            return false;
        }
        reader.bitsLeft = 8;
    }
    code = reader.currentByte >> (8 - reader.bitsLeft);
    uint32_t gathered = reader.bitsLeft;
    while (width > gathered) {
        if (!GifNextByte(reader, reader.currentByte)) {
            return false;
        }
        code |= reader.currentByte << gathered;
        gathered += 8;
    }
    reader.bitsLeft = gathered - width;
    code &= (1u << width) - 1;
    return true;
}

// Where the next pixel goes. A plain image fills the destination in stream order; an
// interlaced one is put in its true row order. Pixels past the destination are dropped, and
// once nothing more can land the decode stops.
struct GifOutput {
    uint8_t* pixels;
    uint32_t size;
    uint32_t at;  // plain: next byte
    bool interlaced;
    uint32_t width;
    uint32_t height;
    uint32_t column;
    uint32_t row;
    uint32_t pass;
    bool full;
};

constexpr uint32_t kPassStart[4] = {0, 4, 2, 1};
constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};

// Interlaced: the next true row, or the next pass. Rows only grow within a pass and the last
// pass starts at row 1, so once the current row and row 1 both lie past the destination,
// nothing more can land.
void GifNextRow(GifOutput& out) {
    out.column = 0;
    out.row += kPassStep[out.pass];
    while (out.row >= out.height) {
        if (++out.pass == 4) {
            out.full = true;
            return;
        }
        out.row = kPassStart[out.pass];
    }
    const uint64_t rowAt = static_cast<uint64_t>(out.row) * out.width;
    if (rowAt >= out.size && (out.pass == 3 || out.width >= out.size)) {
        out.full = true;
    }
}

// Pops a string of `depth` pixels off the stack (last pushed first) into the picture.
void GifPutString(GifOutput& out, const uint8_t* stack, uint32_t depth) {
    if (!out.interlaced) {
        const uint32_t room = out.size - out.at;
        const uint32_t n = depth < room ? depth : room;
        uint8_t* to = out.pixels + out.at;
        for (uint32_t i = 0; i < n; ++i) {
            to[i] = stack[depth - 1 - i];
        }
        out.at += n;
        out.full = out.at >= out.size;
        return;
    }
    // A row at a time: only the part of it inside the destination is written, the rest of the
    // row's pixels are counted off at once.
    while (depth > 0 && !out.full) {
        const uint32_t rowLeft = out.width - out.column;
        const uint32_t n = depth < rowLeft ? depth : rowLeft;
        const uint64_t first = static_cast<uint64_t>(out.row) * out.width + out.column;
        if (first < out.size) {
            const uint64_t room = out.size - first;
            const uint32_t landing = n < room ? n : static_cast<uint32_t>(room);
            uint8_t* to = out.pixels + first;
            for (uint32_t i = 0; i < landing; ++i) {
                to[i] = stack[depth - 1 - i];
            }
        }
        depth -= n;
        out.column += n;
        if (out.column == out.width) {
            GifNextRow(out);
        }
    }
}

void GifDecodeImage(GifBitReader& reader, uint32_t codeSize, GifOutput& out) {
    std::vector<uint8_t> suffix(kGifTableSize);
    std::vector<uint16_t> prefix(kGifTableSize);
    std::vector<uint8_t> stack(kGifTableSize);

    const uint32_t clearCode = 1u << codeSize;
    const uint32_t endCode = clearCode + 1;
    const uint32_t firstFree = clearCode + 2;
    uint32_t nextCode = firstFree;
    uint32_t width = codeSize + 1;
    uint32_t limit = 1u << width;
    uint32_t previous = 0;
    uint32_t firstPixel = 0;
    uint32_t code = 0;

    while (!out.full && GifReadCode(reader, width, code) && code != endCode) {
        if (code == clearCode) {
            width = codeSize + 1;
            nextCode = firstFree;
            limit = 1u << width;
            do {
                if (!GifReadCode(reader, width, code)) {
                    return;
                }
            } while (code == clearCode);
            if (code == endCode) {
                return;
            }
            if (code >= nextCode) {
                code = 0;
            }
            const uint8_t pixel = static_cast<uint8_t>(code);
            GifPutString(out, &pixel, 1);
            previous = code;
            firstPixel = code;
            continue;
        }
        uint32_t depth = 0;
        uint32_t k = code;
        if (code >= nextCode) {
            stack[depth++] = static_cast<uint8_t>(firstPixel);
            k = previous;
        }
        // A hostile table can hold a cycle; the stack's size bounds any real string.
        while (k >= firstFree && depth < kGifTableSize - 1) {
            stack[depth++] = suffix[k];
            k = prefix[k];
        }
        stack[depth++] = static_cast<uint8_t>(k);
        if (nextCode < limit) {
            firstPixel = k;
            suffix[nextCode] = static_cast<uint8_t>(k);
            prefix[nextCode] = static_cast<uint16_t>(previous);
            nextCode++;
            previous = code;
        }
        if (nextCode >= limit && width < kGifMaxWidth) {
            limit <<= 1;
            width++;
        }
        if (!out.interlaced && out.size - out.at >= depth) {
            uint8_t* to = out.pixels + out.at;
            out.at += depth;
            while (depth > 0) {
                *to++ = stack[--depth];
            }
            out.full = out.at >= out.size;
        } else {
            GifPutString(out, stack.data(), depth);
        }
    }
}

uint32_t ReadU16(std::FILE* file) {
    const uint32_t low = PictureReadByte(file);
    return low | (static_cast<uint32_t>(PictureReadByte(file)) << 8);
}

void ReadColourTable(std::FILE* file, uint32_t sizeBits) {
    std::memset(PicturePalette, 0, sizeof PicturePalette);
    const uint32_t bytes = 3u << (sizeBits + 1);
    for (uint32_t i = 0; i < bytes; ++i) {
        PicturePalette[i] = static_cast<uint8_t>(PictureReadByte(file) >> 2);
    }
}

// Extension blocks (graphic control, comments, applications) before the image are skipped.
// Returns at the byte that should be the image separator, which is not examined.
void SkipExtensions(std::FILE* file) {
    for (;;) {
        const int introducer = std::getc(file);
        if (introducer != 0x21) {
            return;
        }
        std::getc(file);  // the label
        for (;;) {
            const int length = std::getc(file);
            if (length <= 0) {
                break;
            }
            uint8_t skipped[255];
            if (std::fread(skipped, 1, static_cast<size_t>(length), file) !=
                static_cast<size_t>(length)) {
                return;
            }
        }
        if (std::feof(file)) {
            return;
        }
    }
}

}  // namespace

PictureResult DecodeGifStream(std::FILE* file, PictureTarget target, uint8_t setPalette,
                              uint32_t* width, uint32_t* height) {
    uint8_t signature[6];
    for (uint8_t& b : signature) {
        b = PictureReadByte(file);
    }
    if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F') {
        return PICTURE_NOT_GIF;
    }
    uint8_t screen[7];
    for (uint8_t& b : screen) {
        b = PictureReadByte(file);
    }
    const uint8_t screenFlags = screen[4];
    std::memset(PicturePalette, 0, sizeof PicturePalette);
    if (screenFlags & 0x80) {
        ReadColourTable(file, screenFlags & 7u);
    }
    SkipExtensions(file);
    for (int i = 0; i < 4; ++i) {
        PictureReadByte(file);  // left and top
    }
    const uint32_t imageWidth = ReadU16(file);
    const uint32_t imageHeight = ReadU16(file);
    if (width) {
        *width = imageWidth;
    }
    if (height) {
        *height = imageHeight;
    }
    // A flags byte past the end of the file asks for nothing.
    const int imageFlags = std::getc(file);
    const bool interlaced = imageFlags != EOF && (imageFlags & 0x40);
    if (imageFlags != EOF && (imageFlags & 0x80)) {
        ReadColourTable(file, static_cast<uint32_t>(imageFlags) & 7u);
    }
    if (setPalette) {
        WritePictureDac();
    }
    if (target.pixels == nullptr) {
        return PICTURE_DONE;
    }
    const uint32_t codeSize = PictureReadByte(file);
    if (codeSize < 2 || codeSize > 9) {
        return PICTURE_BAD_FILE;
    }
    GifBitReader reader{};
    reader.file = file;
    GifOutput out{};
    out.pixels = target.pixels;
    out.size = target.size;
    out.interlaced = interlaced;
    out.width = imageWidth;
    out.height = imageHeight;
    out.full = target.size == 0 || (interlaced && (imageWidth == 0 || imageHeight == 0));
    GifDecodeImage(reader, codeSize, out);
    return PICTURE_DONE;
}
