// Scripted keys (--key): due at times after the music starts, on the show clock, and delivered
// with the typematic repeats at the yields (virtual clock) or by the host side (real time).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/host_port.h"
#include "platform/keyboard_controller.h"
#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"
#include "platform/trace.h"

namespace {

std::mutex KeysMutex;
std::vector<ScriptedKey> Keys;  // in time order
size_t NextKey = 0;
// Key-clock time at which the music was first seen playing; -1 before.
std::atomic<int64_t> MusicStartMicros{-1};
// The key clock is the show clock until a pause or a seek: scripted keys and typematic repeats
// then go on in real time, as a hand on the keyboard does, while the show clock stands or jumps.
std::atomic<int64_t> KeyShift{0};

}  // namespace

// Noticed at a yield (and, in real time, by the host side too). On the virtual clock the ticks
// only move at yields, so this is the moment of play; in real time the ticks already counted
// since play are taken back, so scripted keys do not wait for the first picture to load.
void KeysNoteMusicStart() {
    if (MusicStartMicros.load() >= 0) {
        return;
    }
    const int64_t ticks = MachineTicksSincePlay();
    if (ticks < 0) {
        return;
    }
    uint64_t start = KeyClockMicros();
    if (!MachineClockIsVirtual()) {
        const uint32_t rate = TimerRate();
        if (rate > 0) {
            start -= std::min(start, MulDiv(static_cast<uint64_t>(ticks), 1000000000, rate));
        }
    }
    int64_t unset = -1;
    MusicStartMicros.compare_exchange_strong(unset, static_cast<int64_t>(start));
}

void KeysDeliverDue(uint64_t now) {
    const int64_t start = MusicStartMicros.load();
    if (start < 0 || now < static_cast<uint64_t>(start)) {
        return;
    }
    const uint64_t sinceMusic = now - static_cast<uint64_t>(start);
    std::vector<ScriptedKey> due;
    {
        std::lock_guard<std::mutex> lock(KeysMutex);
        while (NextKey < Keys.size() && Keys[NextKey].micros <= sinceMusic) {
            due.push_back(Keys[NextKey++]);
        }
    }
    for (const ScriptedKey& key : due) {
        MachineDeliverKey(key.scanCode, key.extended, key.down);
    }
}

int64_t KeysMusicStartMicros() {
    return MusicStartMicros.load();
}

uint64_t KeyClockMicros() {
    const int64_t micros = static_cast<int64_t>(ShowClockMicros()) + KeyShift.load();
    return micros > 0 ? static_cast<uint64_t>(micros) : 0;
}

void KeysGoOnFrom(uint64_t keyMicros) {
    KeyShift.store(static_cast<int64_t>(keyMicros) - static_cast<int64_t>(ShowClockMicros()));
}

void KeysRewind() {
    MusicStartMicros.store(-1);
    KeyShift.store(0);
    std::lock_guard<std::mutex> lock(KeysMutex);
    NextKey = 0;
}

void MachineSetScriptedKeys(const std::vector<ScriptedKey>& keys) {
    std::lock_guard<std::mutex> lock(KeysMutex);
    Keys = keys;
    std::stable_sort(Keys.begin(), Keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.micros < b.micros;
    });
    NextKey = 0;
}

void MachineDeliverKey(uint8_t scanCode, bool extended, bool down) {
    TraceEvent("key", {TraceInt("scancode", scanCode), TraceBool("down", down)});
    if (TransportKey(scanCode, extended, down)) {
        return;  // the player's own key: it never reaches the PC's keyboard
    }
    KeyboardControllerKey(scanCode, extended, down, KeyClockMicros());
}

void MachineServiceKeys() {
    // During a pre-roll the yields deliver them, on the virtual clock.
    if (MachineClockIsVirtual()) {
        return;
    }
    KeysNoteMusicStart();
    const uint64_t now = KeyClockMicros();
    KeysDeliverDue(now);
    KeyboardControllerTick(now);
}
