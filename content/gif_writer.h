// A GIF writer for the content pack and the tests: GIF87a, one global colour table, one image,
// no extensions, no local table, not interlaced -- the layout the demo's reader takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The colour table holds `colours` RGB triples (8-bit), padded with black to the next power of
// two (at least 2 entries); at most 256 colours. Pixels are w x h indices, rows one after the
// other. An empty vector / false when the arguments cannot make a GIF.
std::vector<uint8_t> EncodeGif(int w, int h, const uint8_t* pixels, const uint8_t* rgb8Palette,
                               int colours);
bool WriteGif(const std::string& path, int w, int h, const uint8_t* pixels,
              const uint8_t* rgb8Palette, int colours);

// The image data alone: LZW codes packed least significant bit first into sub-blocks of at
// most 255 bytes, then the empty terminating sub-block (the code-size byte is not included).
// With clearWhenFull false the table is left full (12-bit codes, no new entries) instead of
// being cleared, which readers must also take; tests use it for such streams.
std::vector<uint8_t> EncodeGifLzw(const uint8_t* pixels, size_t count, int minCodeSize,
                                  bool clearWhenFull = true);

// The minimum code size for a colour count: 2 for up to 4 colours, else log2 of the table size.
int GifMinCodeSize(int colours);
