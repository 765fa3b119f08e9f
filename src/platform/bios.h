// Interrupt 10h issued directly from protected mode (the extender passes it to the BIOS).
// Only the register fields that a call uses are read; results come back in the same block.
#pragma once
#include "platform/dpmi.h"

void BiosVideoInterrupt(RealModeRegisters& regs);
