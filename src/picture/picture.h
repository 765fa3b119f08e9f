// GIF and PCX pictures into 8-bit buffers, with the shared 6-bit palette.
#pragma once
#include <cstdint>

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
