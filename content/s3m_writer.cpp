/*
 * Builds a Scream Tracker 3 module in one growing byte vector. Fixed header fields are poked into
 * a zeroed block, the order list and room for the pointer tables follow, and then come the blocks
 * those tables address. A pointer can only be filled in once its block's position is known, so
 * WriteS3m reserves zeros and patches them as it goes. The Put helpers overwrite bytes that
 * already exist and never grow the vector, so it must be resized before they are called.
 */
#include "content/s3m_writer.h"

#include <algorithm>
#include <cstring>

namespace content {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Cuts the text at room bytes and writes no terminator; the zeros already in the buffer pad it. A
// room of 27 in a 28-byte field therefore keeps a closing zero.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t room) {
    size_t n = std::min(s.size(), room);
    std::memcpy(out.data() + at, s.data(), n);
}

// Blocks start on 16-byte boundaries: the file addresses them in paragraphs.
void AlignParagraph(std::vector<uint8_t>& out) {
    while (out.size() % 16 != 0) {
        out.push_back(0);
    }
}

}  // namespace

std::vector<uint8_t> PackS3mPattern(const S3mPattern& pattern) {
    // The first two bytes are held for the length, which counts themselves too: a pattern without
    // notes packs to 2 + 64 = 66 bytes.
    std::vector<uint8_t> out(2, 0);
    int channels = std::min(pattern.channels, kS3mMaxChannels);
    for (int row = 0; row < kS3mRows; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
            const S3mCell& c = pattern.At(row, ch);
            if (c.Empty()) {
                continue;
            }
            // The low five bits carry the channel and the top three say which fields follow.
            // Channel 3 with a note and a volume gives 3 + 32 + 64 = 99, then three bytes. A cell
            // that isn't empty sets at least one flag, so this byte can't be mistaken for the 0
            // that ends a row.
            uint8_t what = static_cast<uint8_t>(ch);
            bool noteField = c.note != kS3mNoNote || c.instrument != 0;
            bool volField = c.volume != kS3mNoValue;
            bool cmdField = c.command != kCmdNone;
            what |= noteField ? 32 : 0;
            what |= volField ? 64 : 0;
            what |= cmdField ? 128 : 0;
            out.push_back(what);
            if (noteField) {
                out.push_back(c.note);
                out.push_back(c.instrument);
            }
            if (volField) {
                out.push_back(std::min<uint8_t>(c.volume, 64));
            }
            if (cmdField) {
                out.push_back(c.command);
                out.push_back(c.info);
            }
        }
        out.push_back(0);
    }
    Put16(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> WriteS3m(const S3mModule& m) {
    // The order list is stored with an even length; 255 marks its end.
    std::vector<uint8_t> orders = m.orders;
    orders.push_back(255);
    if (orders.size() % 2 != 0) {
        orders.push_back(255);
    }
    const size_t insCount = m.samples.size();
    const size_t patCount = m.patterns.size();
    const size_t channels = std::min<size_t>(m.channelSettings.size(), kS3mMaxChannels);

    std::vector<uint8_t> out(0x60, 0);
    PutText(out, 0, m.title, 27);
    out[0x1C] = 0x1A;
    out[0x1D] = 16;
    Put16(out, 0x20, static_cast<uint32_t>(orders.size()));
    Put16(out, 0x22, static_cast<uint32_t>(insCount));
    Put16(out, 0x24, static_cast<uint32_t>(patCount));
    Put16(out, 0x26, 0);
    Put16(out, 0x28, 0x1320);
    Put16(out, 0x2A, 2);  // unsigned samples
    std::memcpy(out.data() + 0x2C, "SCRM", 4);
    out[0x30] = m.globalVolume;
    out[0x31] = m.initialSpeed;
    out[0x32] = m.initialTempo;
    out[0x33] = static_cast<uint8_t>(0x80 | (m.masterVolume & 0x7F));
    out[0x34] = 0;
    out[0x35] = 252;  // a panning table follows the parapointers
    for (size_t i = 0; i < 32; ++i) {
        out[0x40 + i] = i < channels ? m.channelSettings[i] : 255;
    }
    out.insert(out.end(), orders.begin(), orders.end());
    // Table positions are kept as offsets, not pointers, because the vector may move when it
    // grows.
    const size_t insPointers = out.size();
    out.resize(out.size() + 2 * insCount, 0);
    const size_t patPointers = out.size();
    out.resize(out.size() + 2 * patCount, 0);
    for (size_t i = 0; i < 32; ++i) {
        uint8_t pan = i < m.channelPan.size() ? m.channelPan[i] : 8;
        out.push_back(static_cast<uint8_t>(0x20 | (pan & 0x0F)));
    }

    // Instruments, then patterns, then the sample data, as trackers store them.
    std::vector<size_t> insAt(insCount);
    for (size_t i = 0; i < insCount; ++i) {
        AlignParagraph(out);
        insAt[i] = out.size();
        // Offsets are stored divided by 16, which is exact only after AlignParagraph: a block at
        // 0x230 is stored as 0x23.
        Put16(out, insPointers + 2 * i, static_cast<uint32_t>(out.size() >> 4));
        out.resize(out.size() + 80, 0);
        const S3mSample& s = m.samples[i];
        size_t b = insAt[i];
        out[b] = 1;
        PutText(out, b + 1, s.fileName, 12);
        uint32_t length = static_cast<uint32_t>(s.data.size());
        // An empty loop, or one that ends past the data, is dropped: both bounds and the flag are
        // written as 0.
        bool loop = s.loopEnd > s.loopStart && s.loopEnd <= length;
        Put32(out, b + 0x10, length);
        Put32(out, b + 0x14, loop ? s.loopStart : 0);
        Put32(out, b + 0x18, loop ? s.loopEnd : 0);
        out[b + 0x1C] = std::min<uint8_t>(s.volume, 64);
        out[b + 0x1E] = 0;
        out[b + 0x1F] = loop ? 1 : 0;
        Put32(out, b + 0x20, s.c2spd);
        PutText(out, b + 0x30, s.name, 27);
        std::memcpy(out.data() + b + 0x4C, "SCRS", 4);
    }
    for (size_t p = 0; p < patCount; ++p) {
        AlignParagraph(out);
        Put16(out, patPointers + 2 * p, static_cast<uint32_t>(out.size() >> 4));
        std::vector<uint8_t> packed = PackS3mPattern(m.patterns[p]);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (size_t i = 0; i < insCount; ++i) {
        AlignParagraph(out);
        uint32_t para = static_cast<uint32_t>(out.size() >> 4);
        // Sample positions have 24 bits, high byte first and then a little-endian word: offset
        // 0x123450 is paragraph 0x12345, stored as 01 45 23.
        out[insAt[i] + 0x0D] = static_cast<uint8_t>(para >> 16);
        Put16(out, insAt[i] + 0x0E, para & 0xFFFF);
        out.insert(out.end(), m.samples[i].data.begin(), m.samples[i].data.end());
    }
    AlignParagraph(out);
    return out;
}

}  // namespace content
