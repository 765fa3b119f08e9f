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
// The unused bits wait in `bits`, lowest first, and bytes are taken only when a code needs
// them, so the stream is read exactly as far as the codes reach. The sub-block buffer lives
// apart from this record: the record is never handed to another function and its fields can
// stay in registers while pixels are stored.
struct GifBitReader {
    std::FILE* file;
    uint8_t* block;  // room for one sub-block
    const uint8_t* next;
    const uint8_t* blockEnd;
    uint32_t bits;
    uint32_t bitCount;
};

// The next sub-block into `block`; its length, 0 once the stream has ended.
uint32_t GifReadSubBlock(std::FILE* file, uint8_t* block) {
    const int length = std::getc(file);
    return length > 0
               ? static_cast<uint32_t>(std::fread(block, 1, static_cast<size_t>(length), file))
               : 0;
}

// `limit` is 2^width, kept by the decoder anyway: the code is masked with limit - 1.
inline bool GifReadCode(GifBitReader& reader, uint32_t width, uint32_t limit, uint32_t& code) {
    while (reader.bitCount < width) {
        if (reader.next == reader.blockEnd) {
            const uint32_t length = GifReadSubBlock(reader.file, reader.block);
            if (length == 0) {
                return false;
            }
            reader.next = reader.block;
            reader.blockEnd = reader.block + length;
        }
        reader.bits |= static_cast<uint32_t>(*reader.next++) << reader.bitCount;
        reader.bitCount += 8;
    }
    code = reader.bits & (limit - 1);
    reader.bits >>= width;
    reader.bitCount -= width;
    return true;
}

// Where the next pixel goes. A plain image fills the destination in stream order; an
// interlaced one is put in its true row order. Pixels past the destination are dropped, and
// once nothing more can land the decode stops.
struct GifOutput {
    uint8_t* pixels;
    uint32_t size;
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

// Interlaced: a string of `length` pixels, a row at a time. Only the part of a row inside the
// destination is written, the rest of the row's pixels are counted off at once.
void GifPutInterlaced(GifOutput& out, const uint8_t* string, uint32_t length) {
    while (length > 0 && !out.full) {
        const uint32_t rowLeft = out.width - out.column;
        const uint32_t n = length < rowLeft ? length : rowLeft;
        const uint64_t first = static_cast<uint64_t>(out.row) * out.width + out.column;
        if (first < out.size) {
            const uint64_t room = out.size - first;
            const uint32_t landing = n < room ? n : static_cast<uint32_t>(room);
            std::memcpy(out.pixels + first, string, landing);
        }
        string += n;
        length -= n;
        out.column += n;
        if (out.column == out.width) {
            GifNextRow(out);
        }
    }
}

// The hot loop keeps its state in locals: every pixel store goes through a byte pointer,
// which the compiler must assume may alias anything reachable from outside.
void GifDecodeImage(std::FILE* file, uint32_t codeSize, GifOutput& out) {
    std::vector<uint8_t> suffixTable(kGifTableSize);
    std::vector<uint16_t> prefixTable(kGifTableSize);
    std::vector<uint8_t> stackTable(kGifTableSize);
    uint8_t* const suffix = suffixTable.data();
    uint16_t* const prefix = prefixTable.data();
    // Strings are pushed last pixel first from the stack's end, so they lie there in order.
    uint8_t* const stackEnd = stackTable.data() + kGifTableSize;
    uint8_t block[255];
    GifBitReader reader{file, block, block, block, 0, 0};

    uint8_t* const pixels = out.pixels;
    const uint32_t size = out.size;
    const bool interlaced = out.interlaced;
    uint32_t at = 0;  // plain: the next byte
    bool full = out.full;

    const uint32_t clearCode = 1u << codeSize;
    const uint32_t endCode = clearCode + 1;
    const uint32_t firstFree = clearCode + 2;
    uint32_t nextCode = firstFree;
    uint32_t width = codeSize + 1;
    uint32_t limit = 1u << width;
    uint32_t previous = 0;
    uint32_t firstPixel = 0;
    uint32_t code = 0;

    while (!full && GifReadCode(reader, width, limit, code) && code != endCode) {
        uint8_t* string = stackEnd;
        if (code == clearCode) {
            width = codeSize + 1;
            nextCode = firstFree;
            limit = 1u << width;
            do {
                if (!GifReadCode(reader, width, limit, code)) {
                    return;
                }
            } while (code == clearCode);
            if (code == endCode) {
                return;
            }
            if (code >= nextCode) {
                code = 0;
            }
            *--string = static_cast<uint8_t>(code);
            previous = code;
            firstPixel = code;
        } else {
            uint32_t k = code;
            if (code >= nextCode) {
                *--string = static_cast<uint8_t>(firstPixel);
                k = previous;
            }
            // A hostile table can hold a cycle; the stack's size bounds any real string.
            while (k >= firstFree && static_cast<uint32_t>(stackEnd - string) < kGifTableSize - 1) {
                *--string = suffix[k];
                k = prefix[k];
            }
            *--string = static_cast<uint8_t>(k);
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
        }
        const uint32_t length = static_cast<uint32_t>(stackEnd - string);
        if (interlaced) {
            GifPutInterlaced(out, string, length);
            full = out.full;
        } else {
            const uint32_t room = size - at;
            const uint32_t n = length < room ? length : room;
            // Most strings of a busy picture are a single pixel, too short for a library copy.
            if (n == 1) {
                pixels[at] = *string;
            } else {
                std::memcpy(pixels + at, string, n);
            }
            at += n;
            full = at >= size;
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
    GifOutput out{};
    out.pixels = target.pixels;
    out.size = target.size;
    out.interlaced = interlaced;
    out.width = imageWidth;
    out.height = imageHeight;
    out.full = target.size == 0 || (interlaced && (imageWidth == 0 || imageHeight == 0));
    GifDecodeImage(file, codeSize, out);
    return PICTURE_DONE;
}
