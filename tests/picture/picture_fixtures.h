// Small picture files built in code: GIFs from raw LZW codes, PCX files in both layouts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Codes of chosen widths packed LSB first, then cut into sub-blocks.
class GifCodes {
  public:
    GifCodes& Put(uint32_t code, uint32_t width) {
        bits_ |= static_cast<uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
        return *this;
    }
    // The data sub-blocks; `terminate` adds the empty sub-block.
    std::vector<uint8_t> Blocks(bool terminate = true) const {
        std::vector<uint8_t> all = bytes_;
        if (count_ > 0) {
            all.push_back(static_cast<uint8_t>(bits_));
        }
        std::vector<uint8_t> out;
        for (size_t at = 0; at < all.size(); at += 255) {
            const size_t n = all.size() - at < 255 ? all.size() - at : 255;
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), all.begin() + static_cast<long>(at),
                       all.begin() + static_cast<long>(at + n));
        }
        if (terminate) {
            out.push_back(0);
        }
        return out;
    }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

inline void PutU16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// A GIF in the simple layout: global table of 2^(tableBits) entries with bytes
// rgb[i] = i * 4 + 3 (so the 6-bit value of byte i is i & 63), the image, the given data.
inline std::vector<uint8_t> SimpleGif(uint32_t w, uint32_t h, uint32_t tableBits, uint32_t codeSize,
                                      const std::vector<uint8_t>& data) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '7', 'a'};
    PutU16(g, w);
    PutU16(g, h);
    g.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));
    g.push_back(0);
    g.push_back(0);
    for (uint32_t i = 0; i < (3u << tableBits); ++i) {
        g.push_back(static_cast<uint8_t>(i * 4 + 3));
    }
    g.push_back(0x2C);
    PutU16(g, 0);
    PutU16(g, 0);
    PutU16(g, w);
    PutU16(g, h);
    g.push_back(0);
    g.push_back(static_cast<uint8_t>(codeSize));
    g.insert(g.end(), data.begin(), data.end());
    g.push_back(0x3B);
    return g;
}

struct PcxSpec {
    uint32_t width = 4;
    uint32_t height = 2;
    bool sixteenColours = false;  // four 1-bit planes instead of one 8-bit plane
    uint32_t bytesPerLine = 0;    // 0: the least that holds a row (even for 8 bits)
    std::vector<uint8_t> pixels;  // width x height indices
    uint8_t manufacturer = 10, version = 5, encoding = 1;
    uint8_t bitsPerPixel = 0, planes = 0;  // 0: from the layout
};

// Runs of up to 63; a literal byte of 0xC0 or more goes as a run of one.
inline void PcxEncodeLine(std::vector<uint8_t>& out, const std::vector<uint8_t>& line) {
    for (size_t i = 0; i < line.size();) {
        size_t run = 1;
        while (i + run < line.size() && line[i + run] == line[i] && run < 63) {
            ++run;
        }
        if (run > 1 || line[i] >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
        }
        out.push_back(line[i]);
        i += run;
    }
}

// The 8-bit palette at the end holds byte i = (i * 5) & 0xFF.
inline std::vector<uint8_t> MakePcx(const PcxSpec& s) {
    std::vector<uint8_t> f(128, 0);
    f[0] = s.manufacturer;
    f[1] = s.version;
    f[2] = s.encoding;
    f[3] = s.bitsPerPixel ? s.bitsPerPixel : (s.sixteenColours ? 1 : 8);
    f[65] = s.planes ? s.planes : (s.sixteenColours ? 4 : 1);
    f[8] = static_cast<uint8_t>((s.width - 1) & 0xFF);
    f[9] = static_cast<uint8_t>((s.width - 1) >> 8);
    f[10] = static_cast<uint8_t>((s.height - 1) & 0xFF);
    f[11] = static_cast<uint8_t>((s.height - 1) >> 8);
    for (int i = 0; i < 48; ++i) {
        f[16 + i] = static_cast<uint8_t>(200 - i * 4);
    }
    const uint32_t least = s.sixteenColours ? (s.width + 7) / 8 : s.width;
    const uint32_t bpl = s.bytesPerLine ? s.bytesPerLine : least + (least & 1);
    f[66] = static_cast<uint8_t>(bpl & 0xFF);
    f[67] = static_cast<uint8_t>(bpl >> 8);
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t p = 0; p < (s.sixteenColours ? 4u : 1u); ++p) {
            std::vector<uint8_t> line(bpl, 0);
            for (uint32_t x = 0; x < s.width; ++x) {
                const uint8_t v = s.pixels[y * s.width + x];
                if (s.sixteenColours) {
                    line[x / 8] |= static_cast<uint8_t>(((v >> p) & 1) << (7 - x % 8));
                } else {
                    line[x] = v;
                }
            }
            PcxEncodeLine(f, line);
        }
    }
    if (!s.sixteenColours) {
        f.push_back(12);
        for (int i = 0; i < 768; ++i) {
            f.push_back(static_cast<uint8_t>(i * 5));
        }
    }
    return f;
}

// A read-only stream over bytes (kept alive by the caller).
inline std::FILE* MemoryFile(const std::vector<uint8_t>& bytes) {
    static const uint8_t kNothing = 0;
    return bytes.empty() ? fmemopen(const_cast<uint8_t*>(&kNothing), 0, "rb")
                         : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
}
