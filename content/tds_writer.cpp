/*
 * Appends little-endian values to one growing byte buffer and patches chunk lengths in afterwards.
 * Begin pushes the chunk's start offset on a stack, and End pops the innermost one and fills in
 * its length. Until then the field reads 0, so each Begin needs its End before the bytes are used.
 */
#include "content/tds_writer.h"

#include <cstdio>
#include <cstring>

void TdsWriter::Begin(uint16_t id) {
    open_.push_back(data_.size());
    U16(id);
    U32(0);
}

void TdsWriter::End() {
    if (open_.empty()) {
        return;
    }
    size_t start = open_.back();
    open_.pop_back();
    // Counted from the chunk's first header byte, nested chunks included: an empty chunk gets 6.
    uint32_t length = static_cast<uint32_t>(data_.size() - start);
    for (int i = 0; i < 4; ++i) {
        data_[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
}

void TdsWriter::U8(uint8_t v) {
    data_.push_back(v);
}

void TdsWriter::U16(uint16_t v) {
    data_.push_back(static_cast<uint8_t>(v));
    data_.push_back(static_cast<uint8_t>(v >> 8));
}

void TdsWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void TdsWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void TdsWriter::Name(const std::string& s) {
    Bytes(s.data(), s.size());
    U8(0);
}

void TdsWriter::Bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
}

void TdsWriter::RawHeader(uint16_t id, uint32_t length) {
    U16(id);
    U32(length);
}

bool TdsWriter::WriteFile(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
    // fclose stands first so that it runs even after a short write; its final flush can fail too.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
