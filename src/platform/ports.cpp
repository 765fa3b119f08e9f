#include "platform/ports.h"

#include <mutex>

#include "platform/pc_internal.h"

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint8_t kEndOfInterrupt = 0x20;

// Written by the keyboard controller, read by whatever handler vector 9 holds; in a window
// both run on the host thread, but a test may read it from another.
std::atomic<uint8_t> KeyboardLatch{0};

std::mutex PortLogMutex;
std::vector<std::pair<uint16_t, uint8_t>> PortLog;

}  // namespace

void PortsPowerOn() {
    KeyboardLatch = 0;
    std::lock_guard lock(PortLogMutex);
    PortLog.clear();
}

void PortsLatchKeyboardByte(uint8_t value) {
    KeyboardLatch = value;
}

void PcSetPortLog(bool on) {
    PcHooks.portLog = on;
}

std::vector<std::pair<uint16_t, uint8_t>> PcTakePortLog() {
    std::lock_guard lock(PortLogMutex);
    std::vector<std::pair<uint16_t, uint8_t>> log;
    log.swap(PortLog);
    return log;
}

void OutPort(uint16_t port, uint8_t value) {
    if (PcHooks.portLog) {
        std::lock_guard lock(PortLogMutex);
        PortLog.emplace_back(port, value);
    }
    switch (port) {
        case kPicCommand:
            if (value == kEndOfInterrupt) {
                ++PcHooks.endOfInterrupts;
            }
            break;
        case kDacWriteIndex:
            VideoCardDacSetWriteIndex(value);
            break;
        case kDacReadIndex:
            VideoCardDacSetReadIndex(value);
            break;
        case kDacData:
            VideoCardDacWrite(value);
            break;
        default:
            break;
    }
}

uint8_t InPort(uint16_t port) {
    switch (port) {
        case kKeyboardData:
            return KeyboardLatch;
        case kDacData:
            return VideoCardDacRead();
        default:
            return 0xFF;  // nothing decodes the port: the bus floats high
    }
}
