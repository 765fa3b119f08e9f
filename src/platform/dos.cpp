#include "platform/dos.h"

#include <atomic>

#include "platform/pc_internal.h"
#include "platform/ports.h"

namespace {

// Set by the demo's thread, called from whichever thread raises the interrupt.
std::atomic<InterruptHandler> Vectors[256];

// What a PC runs on IRQ 1 before the program installs its own handler: take the byte off the
// controller and acknowledge the interrupt. (The BIOS key buffer is of no use to anyone here.)
void BiosKeyboardHandler() {
    (void)InPort(0x60);
    OutPort(0x20, 0x20);
}

}  // namespace

void DosPowerOn() {
    for (auto& v : Vectors) {
        v = nullptr;
    }
    Vectors[9] = BiosKeyboardHandler;
}

InterruptHandler DosGetVector(uint8_t vector) {
    return Vectors[vector];
}

void DosSetVector(uint8_t vector, InterruptHandler handler) {
    Vectors[vector] = handler;
}
