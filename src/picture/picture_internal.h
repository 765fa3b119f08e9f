// Shared by the picture room's files: the decoders' cores work on an open file and report how
// they ended; the entry points turn that into FatalError with the file's name.
#pragma once
#include <cstdint>
#include <cstdio>

enum PictureResult { PICTURE_NOT_GIF = 0, PICTURE_DONE = 1, PICTURE_BAD_FILE = 2 };

// The destination and how many bytes of it may be written.
struct PictureTarget {
    uint8_t* pixels;
    uint32_t size;
};

PictureResult DecodeGifStream(std::FILE* file, PictureTarget target, uint8_t setPalette,
                              uint32_t* width, uint32_t* height);
PictureResult DecodePcxStream(std::FILE* file, PictureTarget target, uint8_t setPalette,
                              uint32_t* width, uint32_t* height);

// One byte of the file; past its end 255, as a single-byte read of a short file gives.
inline uint8_t PictureReadByte(std::FILE* file) {
    const int c = std::getc(file);
    return c == EOF ? 255 : static_cast<uint8_t>(c);
}

// All 256 entries of PicturePalette to the DAC, each as its index then red, green, blue.
void WritePictureDac();
