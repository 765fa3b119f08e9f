#include "platform/keyboard_controller.h"

#include <bitset>
#include <mutex>

#include "platform/dos.h"
#include "platform/pc_internal.h"

namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint64_t kRepeatDelayMicros = 500000;
// 10.9 repeats a second; the k-th repeat is due at delay + k * 10^7 / 109 microseconds, computed
// from the press each time so that the repeats never drift.
constexpr uint64_t kRepeatNumerator = 10000000;
constexpr uint64_t kRepeatDenominator = 109;

struct Controller {
    std::bitset<256> down;  // index: scan code, +128 for extended keys
    bool repeating = false;
    uint8_t repeatScan = 0;
    bool repeatExtended = false;
    uint64_t pressMicros = 0;
    uint64_t repeatsSent = 0;
};

// The controller's state is touched by whichever thread feeds it key events and ticks. The
// interrupt handler is called with the lock released: it may do anything the demo thread does.
std::mutex ControllerMutex;
Controller State;

struct Bytes {
    uint8_t data[64];
    int count = 0;
    void Push(uint8_t b) {
        if (count < static_cast<int>(sizeof data)) {
            data[count++] = b;
        }
    }
};

void PushKey(Bytes& out, uint8_t scan, bool extended, bool release) {
    if (extended) {
        out.Push(kExtendedPrefix);
    }
    out.Push(static_cast<uint8_t>(release ? scan | kBreakBit : scan));
}

uint64_t RepeatDeadline(const Controller& c, uint64_t index) {
    return c.pressMicros + kRepeatDelayMicros + index * kRepeatNumerator / kRepeatDenominator;
}

// Repeats that fell due at or before now (a late caller gets each one it missed, in order,
// up to what one delivery holds).
void CollectRepeats(Controller& c, uint64_t now, Bytes& out) {
    while (c.repeating && RepeatDeadline(c, c.repeatsSent) <= now &&
           out.count + 2 <= static_cast<int>(sizeof out.data)) {
        PushKey(out, c.repeatScan, c.repeatExtended, false);
        ++c.repeatsSent;
    }
}

// Each byte raises IRQ 1 once it is on the data port, as the real controller does.
void Deliver(const Bytes& bytes) {
    for (int i = 0; i < bytes.count; ++i) {
        PortsLatchKeyboardByte(bytes.data[i]);
        if (InterruptHandler handler = DosGetVector(9)) {
            handler();
        }
    }
}

}  // namespace

void KeyboardControllerKey(uint8_t scanCode, bool extended, bool down, uint64_t nowMicros) {
    scanCode &= 0x7F;
    Bytes bytes;
    {
        std::lock_guard lock(ControllerMutex);
        Controller& c = State;
        CollectRepeats(c, nowMicros, bytes);
        const size_t index = scanCode + (extended ? 128u : 0u);
        if (down && !c.down[index]) {
            c.down[index] = true;
            PushKey(bytes, scanCode, extended, false);
            // The newest key pressed is the one that repeats.
            c.repeating = true;
            c.repeatScan = scanCode;
            c.repeatExtended = extended;
            c.pressMicros = nowMicros;
            c.repeatsSent = 0;
        } else if (!down && c.down[index]) {
            c.down[index] = false;
            PushKey(bytes, scanCode, extended, true);
            if (c.repeating && c.repeatScan == scanCode && c.repeatExtended == extended) {
                c.repeating = false;
            }
        }
        // A press of a key already down (the host's own auto-repeat) or a release of a key
        // that is not down sends nothing: the typematic repeats are ours to make.
    }
    Deliver(bytes);
}

void KeyboardControllerTick(uint64_t nowMicros) {
    Bytes bytes;
    {
        std::lock_guard lock(ControllerMutex);
        CollectRepeats(State, nowMicros, bytes);
    }
    Deliver(bytes);
}

void KeyboardControllerReset() {
    std::lock_guard lock(ControllerMutex);
    State = Controller{};
}
