// GIF and PCX pictures into 8-bit buffers, with the shared 6-bit palette.
#pragma once
#include <cstdint>
#include <cstdio>

extern uint8_t PicturePalette[768];

void LoadPicture(const char* fileName, uint8_t* destination, uint8_t setPalette,
                 uint32_t* width = nullptr, uint32_t* height = nullptr);
void LoadTexturePicture(const char* fileName, uint8_t* destination, uint8_t setPalette,
                        uint8_t formatCode);
// 0: not a GIF (nothing else happened); 1: decoded.
int DecodeGif(const char* fileName, uint8_t* destination, uint8_t setPalette, uint32_t* width,
              uint32_t* height);
int DecodePcx(const char* fileName, uint8_t* destination, uint8_t setPalette, uint32_t* width,
              uint32_t* height);

// Every decode drops the pixels that would land at or past destination + destinationSize.
// LoadPicture, DecodeGif and DecodePcx above write at most FrameBytes (the screen and the
// backdrop); LoadTexturePicture's destination is a 65,536-byte block.
void LoadPictureSized(const char* fileName, uint8_t* destination, uint32_t destinationSize,
                      uint8_t setPalette, uint32_t* width, uint32_t* height);
// The same loader over a file the caller opened and still owns (a host file, a memory stream);
// decoding starts at its current position and fileName serves the messages. A null file is a
// file that cannot be opened.
void LoadPictureFromFile(std::FILE* file, const char* fileName, uint8_t* destination,
                         uint32_t destinationSize, uint8_t setPalette, uint32_t* width,
                         uint32_t* height);
