// DOS interrupt 21h, functions 35h (get vector) and 25h (set vector), as the extender offers
// them for protected-mode handlers.
#pragma once
#include <cstdint>

using InterruptHandler = void (*)();

InterruptHandler DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, InterruptHandler handler);
