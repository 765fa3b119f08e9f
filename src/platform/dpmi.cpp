#include "platform/dpmi.h"

#include <map>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/pc_internal.h"

namespace {

// Conventional memory handed out by 0100h: from the first paragraph above the (imaginary) DOS
// and extender kernel up to the 640 KB line. Selectors equal segments.
constexpr uint32_t kFirstParagraph = 0x1000;
constexpr uint32_t kEndParagraph = 0xA000;

std::map<uint32_t, uint32_t> DosBlocks;  // segment -> paragraphs

}  // namespace

void DpmiPowerOn() {
    DosBlocks.clear();
}

uint32_t PcDosBlocksInUse() {
    return static_cast<uint32_t>(DosBlocks.size());
}

bool DpmiAllocateDosMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& selector) {
    ++PcHooks.dosAllocations;
    if (paragraphs == 0 || PcHooks.failDosAllocations) {
        return false;
    }
    // First fit over the gaps between blocks, in address order.
    uint32_t candidate = kFirstParagraph;
    for (const auto& [start, size] : DosBlocks) {
        if (start - candidate >= paragraphs) {
            break;
        }
        candidate = start + size;
    }
    if (kEndParagraph - candidate < paragraphs) {
        return false;
    }
    DosBlocks.emplace(candidate, paragraphs);
    segment = static_cast<uint16_t>(candidate);
    selector = segment;
    return true;
}

bool DpmiFreeDosMemory(uint16_t selector) {
    auto it = DosBlocks.find(selector);
    if (it == DosBlocks.end()) {
        return false;
    }
    DosBlocks.erase(it);
    ++PcHooks.dosFrees;
    return true;
}

bool DpmiSimulateRealModeInterrupt(uint8_t interrupt, uint8_t bh, uint16_t copyWords,
                                   RealModeRegisters& regs) {
    (void)bh;
    // Nothing we simulate takes arguments on the real-mode stack.
    if (copyWords != 0) {
        return false;
    }
    if (interrupt == 0x10) {
        BiosVideoInterrupt(regs);
        return true;
    }
    return false;
}

bool DpmiMapPhysicalAddress(uint32_t physical, uint32_t size, uint32_t& linear) {
    if (!MemoryMapPhysical(physical, size, linear)) {
        return false;
    }
    ++PcHooks.mappings;
    return true;
}

bool DpmiFreePhysicalAddressMapping(uint32_t linear) {
    ++PcHooks.unmappings;
    return MemoryUnmap(linear);
}
