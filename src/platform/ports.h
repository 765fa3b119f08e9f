// I/O ports: the VGA DAC (0x3C8 write index, 0x3C9 data), the keyboard controller's data
// port (0x60) and the interrupt controller's command port (0x20).
#pragma once
#include <cstdint>

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);
