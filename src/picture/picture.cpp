// Picture loading: the entry points, the shared palette and the texture formats.
#include "picture/picture.h"

#include <string>
#include <vector>

#include "display/display.h"
#include "picture/picture_internal.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/ports.h"

// Holds 256 entries of red, green and blue, three bytes each. DecodePcxStream shifts file bytes
// right by 2, so 255 becomes 63. It replaces the whole table even when setPalette is 0, so a
// caller that still needs the old colours must copy them out before the next load.
uint8_t PicturePalette[768];

namespace {

constexpr const char* kUnableToLoad = "Unable to load file : ";
constexpr const char* kInternalError = "ZIB internal error, file : ";
constexpr uint32_t kTextureBytes = 65536;

// Never returns, and the callers rely on that: OpenPicture would otherwise hand on a null file.
// The decoding wrappers close their file before they come here.
[[noreturn]] void PictureFailed(const char* prefix, const char* fileName) {
    const std::string message = std::string(prefix) + fileName;
    FatalError(message.c_str());
}

std::FILE* OpenPicture(const char* fileName) {
    std::FILE* file = DosOpenFile(fileName, "rb");
    if (file == nullptr) {
        PictureFailed(kUnableToLoad, fileName);
    }
    return file;
}

// Of the three results only two reach the caller: 1 for a decoded GIF and 0 for a file that is not
// one. A damaged GIF ends the program here, so it is never tried as a PCX.
int DecodeGifSized(const char* fileName, PictureTarget target, uint8_t setPalette, uint32_t* width,
                   uint32_t* height) {
    std::FILE* file = OpenPicture(fileName);
    const PictureResult result = DecodeGifStream(file, target, setPalette, width, height);
    std::fclose(file);
    if (result == PICTURE_BAD_FILE) {
        PictureFailed(kInternalError, fileName);
    }
    return result == PICTURE_DONE ? 1 : 0;
}

// PCX is the last format tried, so every result but PICTURE_DONE is fatal and 1 is the only value
// returned.
int DecodePcxSized(const char* fileName, PictureTarget target, uint8_t setPalette, uint32_t* width,
                   uint32_t* height) {
    std::FILE* file = OpenPicture(fileName);
    const PictureResult result = DecodePcxStream(file, target, setPalette, width, height);
    std::fclose(file);
    if (result != PICTURE_DONE) {
        PictureFailed(kInternalError, fileName);
    }
    return 1;
}

}  // namespace

void WritePictureDac() {
    for (uint32_t i = 0; i < 256; ++i) {
        // The index is sent for each entry, so the three colour bytes after it land in the right
        // place without relying on the DAC's own advance. Entry 10 comes from bytes 30, 31 and 32.
        OutPort(0x3C8, static_cast<uint8_t>(i));
        OutPort(0x3C9, PicturePalette[i * 3]);
        OutPort(0x3C9, PicturePalette[i * 3 + 1]);
        OutPort(0x3C9, PicturePalette[i * 3 + 2]);
    }
}

int DecodeGif(const char* fileName, uint8_t* destination, uint8_t setPalette, uint32_t* width,
              uint32_t* height) {
    return DecodeGifSized(fileName, PictureTarget{destination, FrameBytes}, setPalette, width,
                          height);
}

int DecodePcx(const char* fileName, uint8_t* destination, uint8_t setPalette, uint32_t* width,
              uint32_t* height) {
    return DecodePcxSized(fileName, PictureTarget{destination, FrameBytes}, setPalette, width,
                          height);
}

void LoadPictureSized(const char* fileName, uint8_t* destination, uint32_t destinationSize,
                      uint8_t setPalette, uint32_t* width, uint32_t* height) {
    const PictureTarget target{destination, destinationSize};
    // A 0 means the file is no GIF; the PCX attempt then opens it afresh by name, so there is
    // nothing to rewind.
    if (DecodeGifSized(fileName, target, setPalette, width, height) == 1) {
        return;
    }
    DecodePcxSized(fileName, target, setPalette, width, height);
}

void LoadPicture(const char* fileName, uint8_t* destination, uint8_t setPalette, uint32_t* width,
                 uint32_t* height) {
    LoadPictureSized(fileName, destination, FrameBytes, setPalette, width, height);
}

void LoadPictureFromFile(std::FILE* file, const char* fileName, uint8_t* destination,
                         uint32_t destinationSize, uint8_t setPalette, uint32_t* width,
                         uint32_t* height) {
    if (file == nullptr) {
        PictureFailed(kUnableToLoad, fileName);
    }
    const PictureTarget target{destination, destinationSize};
    // The GIF attempt moves the position, so it is noted first. DecodePcxStream takes its own
    // start from the position it finds and looks for the header there.
    const long start = std::ftell(file);
    PictureResult result = DecodeGifStream(file, target, setPalette, width, height);
    if (result == PICTURE_NOT_GIF) {
        std::fseek(file, start < 0 ? 0 : start, SEEK_SET);
        result = DecodePcxStream(file, target, setPalette, width, height);
    }
    if (result != PICTURE_DONE) {
        PictureFailed(kInternalError, fileName);
    }
}

void LoadTexturePicture(const char* fileName, uint8_t* destination, uint8_t setPalette,
                        uint8_t formatCode) {
    // The buffer starts zeroed, so pixels the decoder does not reach count as index 0.
    std::vector<uint8_t> picture(kTextureBytes);
    uint32_t width = 0;
    uint32_t height = 0;
    LoadPictureSized(fileName, picture.data(), kTextureBytes, setPalette, &width, &height);
    // Only the pixels the temporary buffer holds exist, and only whole pixels that fit the
    // 65,536-byte block are written.
    uint64_t count = static_cast<uint64_t>(width) * height;
    // A 256 x 256 picture fills the buffer exactly; 640 x 480 gives 307,200 and is cut to 65,536.
    // The product is 64-bit because 65,536 x 65,536 would wrap to 0 in 32 bits.
    if (count > kTextureBytes) {
        count = kTextureBytes;
    }
    uint8_t* out = destination;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t index = picture[i];
        const uint32_t r = PicturePalette[index * 3];
        const uint32_t g = PicturePalette[index * 3 + 1];
        const uint32_t b = PicturePalette[index * 3 + 2];
        switch (formatCode) {
            case 1:
                *out++ = index;
                break;
            case 2: {
                // Pixel 32,767 ends at byte 65,536 and is the last one written.
                if ((i + 1) * 2 > kTextureBytes) {
                    return;
                }
                // Red and blue drop from 6 bits to 5 while green keeps its 6. White, 63 in each,
                // gives 31 * 2048 + 63 * 32 + 31 = 65535, stored low byte first.
                const uint32_t v = (r >> 1) * 2048 + g * 32 + (b >> 1);
                *out++ = static_cast<uint8_t>(v & 0xFF);
                *out++ = static_cast<uint8_t>((v >> 8) & 0xFF);
                break;
            }
            // Blue goes first, and times 4 widens 6 bits to 8, so 63 becomes 252. After 21,845
            // pixels one byte of the block is left untouched.
            case 3:
                if ((i + 1) * 3 > kTextureBytes) {
                    return;
                }
                *out++ = static_cast<uint8_t>(b * 4);
                *out++ = static_cast<uint8_t>(g * 4);
                *out++ = static_cast<uint8_t>(r * 4);
                break;
            case 4:
                if ((i + 1) * 4 > kTextureBytes) {
                    return;
                }
                *out++ = static_cast<uint8_t>(b * 4);
                *out++ = static_cast<uint8_t>(g * 4);
                *out++ = static_cast<uint8_t>(r * 4);
                *out++ = 0;
                break;
            // An unknown code writes nothing to the destination, though the picture has been
            // decoded by then and the palette replaced.
            default:
                return;
        }
    }
}
