// The keyboard controller: host key events become set-1 scan codes on port 0x60 (break codes
// are make | 0x80; extended keys send 0xE0 first) and each byte raises IRQ 1 by calling
// whatever vector 9 holds. A held key repeats: first after 500 ms, then about 10.9 a second.
#pragma once
#include <cstdint>

void KeyboardControllerKey(uint8_t scanCode, bool extended, bool down, uint64_t nowMicros);
// Generates the typematic repeats that are due at nowMicros.
void KeyboardControllerTick(uint64_t nowMicros);
// Forget held keys and pending bytes (a new machine).
void KeyboardControllerReset();
