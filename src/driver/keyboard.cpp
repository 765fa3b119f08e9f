// The keyboard handler on IRQ 1: the key table, keypad plus / minus for the volume, escape to
// cut the current picture or scene short.
#include "driver/driver.h"
#include "driver/timeline.h"
#include "platform/dos.h"
#include "platform/ports.h"

uint8_t KeyDown[128] = {};

static InterruptHandler SavedKeyboardVector = nullptr;

static constexpr uint8_t kKeyboardVector = 9;
static constexpr uint8_t kScanEscape = 0x01;
static constexpr uint8_t kScanKeypadMinus = 0x4A;
static constexpr uint8_t kScanKeypadPlus = 0x4E;
static constexpr uint8_t kMaxMusicVolume = 63;

void KeyboardHandler() {
    uint8_t code = InPort(0x60);
    if (code < 0x80) {
        KeyDown[code] = 1;
    } else {
        KeyDown[code - 0x80] = 0;  // the 0xE0 prefix lands here too, as entry 0x60
    }
    OutPort(0x20, 0x20);

    if (KeyDown[kScanKeypadPlus]) {
        uint8_t volume = MusicVolume.load(std::memory_order_relaxed);
        if (volume < kMaxMusicVolume) {
            MusicVolume.store(volume + 1, std::memory_order_relaxed);
            ApplyVolume();
        }
    }
    if (KeyDown[kScanKeypadMinus]) {
        uint8_t volume = MusicVolume.load(std::memory_order_relaxed);
        if (volume > 0) {
            MusicVolume.store(volume - 1, std::memory_order_relaxed);
            ApplyVolume();
        }
    }
    if (KeyDown[kScanEscape]) {
        // One more in the top byte; a carry out of it is lost, as it would be in the byte.
        TickCounter.fetch_add(1u << 24, std::memory_order_relaxed);
    }
}

void InstallKeyboard() {
    SavedKeyboardVector = DosGetVector(kKeyboardVector);
    DosSetVector(kKeyboardVector, KeyboardHandler);
    StartUpState.keyboardInstalled = true;
}

void RestoreKeyboard() {
    StartUpState.keyboardInstalled = false;
    DosSetVector(kKeyboardVector, SavedKeyboardVector);
}
