/*
 * Translates linear addresses to host pointers. Those below 1 MiB index one static buffer; higher
 * ones are searched for in a fixed slot table, which MemoryMapPhysical fills and MemoryUnmap
 * clears. MemoryPowerOn zeroes the buffer and drops every mapping.
 */
#include "platform/memory.h"

#include <cstring>

#include "platform/pc_internal.h"

namespace {

alignas(64) uint8_t Conventional[kPcMemorySize];

// Mappings live in fixed 8 MiB slots from 4 MiB up, so addresses are the same on every run.
constexpr uint32_t kMapBase = 0x00400000u;
constexpr uint32_t kMapSlot = 0x00800000u;
constexpr int kMapSlots = 8;

struct Mapping {
    bool used;
    uint32_t linear;
    uint32_t size;
    uint8_t* host;
};
Mapping Mappings[kMapSlots];

}  // namespace

uint8_t* PcMemory() {
    return Conventional;
}

void MemoryPowerOn() {
    std::memset(Conventional, 0, sizeof Conventional);
    for (Mapping& m : Mappings) {
        m = Mapping{};
    }
}

uint8_t* LinearToHost(uint32_t linear) {
    if (linear < kPcMemorySize) {
        return Conventional + linear;
    }
    for (const Mapping& m : Mappings) {
        // One unsigned comparison checks both bounds: an address below m.linear wraps to a huge
        // value and fails the size test.
        if (m.used && linear - m.linear < m.size) {
            return m.host + (linear - m.linear);
        }
    }
    return nullptr;
}

bool MemoryMapPhysical(uint32_t physical, uint32_t size, uint32_t& linear) {
    // Below 1 MiB the memory is already addressable; the service is for devices above it.
    if (size == 0 || physical < kPcMemorySize || size > kMapSlot) {
        return false;
    }
    uint8_t* host = VideoCardPhysicalToHost(physical, size);
    if (host == nullptr) {
        return false;
    }
    for (int i = 0; i < kMapSlots; ++i) {
        Mapping& m = Mappings[i];
        if (!m.used) {
            // The lowest free slot fixes the address: slot 2 gives 0x00400000 + 2 * 0x00800000 =
            // 0x01400000.
            m = Mapping{true, kMapBase + static_cast<uint32_t>(i) * kMapSlot, size, host};
            linear = m.linear;
            return true;
        }
    }
    return false;
}

bool MemoryUnmap(uint32_t linear) {
    for (Mapping& m : Mappings) {
        // Only a mapping's start address matches; an address inside it returns false.
        if (m.used && m.linear == linear) {
            m = Mapping{};
            return true;
        }
    }
    return false;
}
