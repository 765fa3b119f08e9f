/*
 * Turns indexed pixels and an RGB palette into the bytes of a GIF, and can save them to a file.
 * EncodeGif checks the arguments, gets the image data from EncodeGifLzw and wraps it in header,
 * colour table and trailer. Inside EncodeGifLzw a dictionary maps strings of pixels to codes while
 * a separate writer packs those codes into bits; the two must restart together at each clear code.
 * Failure is passed up as an empty vector, which no successful encoding returns.
 */
#include "content/gif_writer.h"

#include <array>
#include <cstdio>
#include <memory>

#include "platform/whole_file.h"

namespace {

constexpr int kMaxCodes = 4096;

// Open-addressed table of (prefix code, byte) -> code, cleared with a generation stamp so a
// clear code costs nothing.
class LzwDictionary {
  public:
    LzwDictionary() { slots_.fill(Slot{}); }
    void Clear() { ++generation_; }
    // Probing stops at the first slot with an old stamp. That holds because entries are never
    // removed singly, and the table never fills, so such a slot exists.
    int Find(int prefix, uint8_t byte) const {
        const uint32_t key = Key(prefix, byte);
        for (uint32_t i = Hash(key);; i = (i + 1) & kMask) {
            const Slot& s = slots_[i];
            if (s.generation != generation_) {
                return -1;
            }
            if (s.key == key) {
                return s.code;
            }
        }
    }
    // Does not look for an existing key: call it only after Find has returned -1 for the same
    // pair.
    void Add(int prefix, uint8_t byte, int code) {
        const uint32_t key = Key(prefix, byte);
        uint32_t i = Hash(key);
        while (slots_[i].generation == generation_) {
            i = (i + 1) & kMask;
        }
        slots_[i] = Slot{key, static_cast<uint16_t>(code), generation_};
    }

  private:
    static constexpr uint32_t kSize = 16384;  // at most 4096 live entries: short probes
    static constexpr uint32_t kMask = kSize - 1;
    struct Slot {
        uint32_t key = 0;
        uint16_t code = 0;
        uint32_t generation = 0;
    };
    static uint32_t Key(int prefix, uint8_t byte) {
        return (static_cast<uint32_t>(prefix) << 8) | byte;
    }
    // The shift keeps the top 14 bits, an index below kSize (2^14); change the two together.
    static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> 18; }
    std::array<Slot, kSize> slots_;
    // Starts at 1 so that the zero-stamped slots of a new table count as empty.
    uint32_t generation_ = 1;
};

// Writes codes LSB first and follows the reader's view of the table, so the width changes
// exactly where a reader's does.
class CodeWriter {
  public:
    explicit CodeWriter(int minCodeSize) : clear_(1 << minCodeSize), minCodeSize_(minCodeSize) {
        Reset();
    }
    void Emit(int code) {
        bits_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width_;
        while (bitCount_ >= 8) {
            out_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
        if (code == clear_) {
            Reset();
            return;
        }
        // A reader gains no entry from the first code after a clear, having no previous code to
        // extend, so its count runs one behind the encoder's.
        if (firstAfterClear_) {
            firstAfterClear_ = false;
            return;
        }
        if (readerNext_ < readerLimit_) {
            ++readerNext_;
        }
        // With minCodeSize 2, counting starts at 6 with 3-bit codes; the third code after a clear
        // brings it to 8, so the fourth is written in 4 bits. Width stops at 12.
        if (readerNext_ == readerLimit_ && width_ < 12) {
            readerLimit_ <<= 1;
            ++width_;
        }
    }
    // Zero bits pad the last byte. The buffer is moved out, so this is called once, after the end
    // code.
    std::vector<uint8_t> Finish() {
        if (bitCount_ > 0) {
            out_.push_back(static_cast<uint8_t>(bits_));
        }
        bits_ = 0;
        bitCount_ = 0;
        return std::move(out_);
    }

  private:
    void Reset() {
        width_ = minCodeSize_ + 1;
        readerNext_ = clear_ + 2;
        readerLimit_ = 1 << width_;
        firstAfterClear_ = true;
    }
    const int clear_;
    const int minCodeSize_;
    int width_ = 0;
    int readerNext_ = 0;
    int readerLimit_ = 0;
    bool firstAfterClear_ = true;
    uint64_t bits_ = 0;
    int bitCount_ = 0;
    std::vector<uint8_t> out_;
};

void PutU16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

int GifMinCodeSize(int colours) {
    int bits = 1;
    while ((1 << bits) < colours) {
        ++bits;
    }
    return bits < 2 ? 2 : bits;
}

std::vector<uint8_t> EncodeGifLzw(const uint8_t* pixels, size_t count, int minCodeSize,
                                  bool clearWhenFull) {
    if (minCodeSize < 2 || minCodeSize > 8 || (count > 0 && pixels == nullptr)) {
        return {};
    }
    const int clear = 1 << minCodeSize;
    // A pixel value of clear or above would be read as the clear code, the end code or a table
    // entry.
    for (size_t i = 0; i < count; ++i) {
        if (pixels[i] >= clear) {
            return {};
        }
    }
    auto dictionary = std::make_unique<LzwDictionary>();
    CodeWriter writer(minCodeSize);
    writer.Emit(clear);
    if (count > 0) {
        int next = clear + 2;
        int current = pixels[0];
        // Pixels 1 1 1 1 with minCodeSize 2: the first pair is new, so 1 is emitted and (1,1)
        // becomes 6; the next pair is found as 6; (6,1) is new, so 6 is emitted; the last 1
        // follows the loop. The codes are 4 1 6 1 5.
        for (size_t i = 1; i < count; ++i) {
            const uint8_t byte = pixels[i];
            const int found = dictionary->Find(current, byte);
            if (found >= 0) {
                current = found;
                continue;
            }
            writer.Emit(current);
            if (next < kMaxCodes) {
                dictionary->Add(current, byte, next++);
            } else if (clearWhenFull) {
                // Emitted before the reset, so the clear code still goes out at the old width. The
                // pair just missed is not stored, and its byte starts the next string.
                writer.Emit(clear);
                dictionary->Clear();
                next = clear + 2;
            }
            current = byte;
        }
        writer.Emit(current);
    }
    writer.Emit(clear + 1);
    const std::vector<uint8_t> packed = writer.Finish();

    std::vector<uint8_t> out;
    // Room for one length byte per sub-block and the terminator: 600 packed bytes become blocks of
    // 255, 255 and 90.
    out.reserve(packed.size() + packed.size() / 255 + 2);
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = packed.size() - at < 255 ? packed.size() - at : 255;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

std::vector<uint8_t> EncodeGif(int w, int h, const uint8_t* pixels, const uint8_t* rgb8Palette,
                               int colours) {
    if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF || colours < 1 || colours > 256 ||
        rgb8Palette == nullptr) {
        return {};
    }
    int tableBits = 1;
    while ((1 << tableBits) < colours) {
        ++tableBits;
    }
    const int tableSize = 1 << tableBits;
    const int minCodeSize = GifMinCodeSize(colours);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) {
        // Stricter than EncodeGifLzw for two colours, where the table has 2 entries but the code
        // size admits values up to 3. Indices that fall on padding entries pass: with 5 colours, 5
        // to 7 are black.
        if (pixels[i] >= tableSize) {
            return {};
        }
    }
    std::vector<uint8_t> lzw = EncodeGifLzw(pixels, count, minCodeSize);
    if (lzw.empty()) {
        return {};
    }

    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    PutU16(out, w);
    PutU16(out, h);
    const int n = tableBits - 1;
    // n is the table's bit count less one, stored twice: 256 colours give n = 7 and the byte 0xF7.
    out.push_back(static_cast<uint8_t>(0x80 | (n << 4) | n));  // global table, its size
    out.push_back(0);                                          // background colour
    out.push_back(0);                                          // aspect ratio
    for (int i = 0; i < tableSize * 3; ++i) {
        out.push_back(i < colours * 3 ? rgb8Palette[i] : 0);
    }
    out.push_back(0x2C);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, w);
    PutU16(out, h);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(static_cast<uint8_t>(minCodeSize));
    out.insert(out.end(), lzw.begin(), lzw.end());
    out.push_back(0x3B);
    return out;
}

bool WriteGif(const std::string& path, int w, int h, const uint8_t* pixels,
              const uint8_t* rgb8Palette, int colours) {
    const std::vector<uint8_t> bytes = EncodeGif(w, h, pixels, rgb8Palette, colours);
    if (bytes.empty()) {
        return false;
    }
    return WriteFileWhole(path, bytes.data(), bytes.size());
}
