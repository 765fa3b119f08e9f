/*
 * Owns the shared hook state and brings the whole PC to power-on. PcPowerOn selects the card
 * before resetting the parts, and zeroes the counters last, so counts made during the resets do
 * not remain.
 */
#include "platform/pc.h"

#include "platform/keyboard_controller.h"
#include "platform/pc_internal.h"
#include "platform/video_card.h"

PcHookState PcHooks;

void PcResetCounters() {
    PcHooks.dosAllocations = 0;
    PcHooks.dosFrees = 0;
    PcHooks.mappings = 0;
    PcHooks.unmappings = 0;
    PcHooks.modeInfoCalls = 0;
    PcHooks.modeSets = 0;
    PcHooks.endOfInterrupts = 0;
}

PcCounters PcReadCounters() {
    // Each atomic is read separately, so counting on another thread can fall between two reads.
    return PcCounters{PcHooks.dosAllocations, PcHooks.dosFrees,      PcHooks.mappings,
                      PcHooks.unmappings,     PcHooks.modeInfoCalls, PcHooks.modeSets,
                      PcHooks.endOfInterrupts};
}

void PcFailDosAllocations(bool fail) {
    PcHooks.failDosAllocations = fail;
}

void PcPowerOn(const char* cardProfile) {
    if (cardProfile != nullptr) {
        (void)SelectCardProfile(cardProfile);
    }
    MemoryPowerOn();
    DpmiPowerOn();
    DosPowerOn();
    PortsPowerOn();
    VideoCardPowerOn();
    KeyboardControllerReset();
    PcHooks.failDosAllocations = false;
    PcHooks.portLog = false;
    PcResetCounters();
}
