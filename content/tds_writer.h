// A byte-level writer of 3DS chunk trees: chunks nest, each header's length is filled in when
// the chunk is closed. The scene builders of the content pack and the tests' fixtures use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TdsWriter {
  public:
    // Opens a chunk; its 6-byte header is written now, its length when End() closes it.
    void Begin(uint16_t id);
    void End();
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void F32(float v);
    // A NUL-terminated name.
    void Name(const std::string& s);
    void Bytes(const void* data, size_t size);
    // A chunk with a raw header, for hostile fixtures: any length, no nesting check.
    void RawHeader(uint16_t id, uint32_t length);

    const std::vector<uint8_t>& Data() const { return data_; }
    bool WriteFile(const std::string& path) const;

  private:
    std::vector<uint8_t> data_;
    std::vector<size_t> open_;
};
