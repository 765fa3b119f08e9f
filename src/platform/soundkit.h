// The sound kit: module player (libxmp behind it), device selection with its configuration
// screens, and the timer that calls the program back at a rate in thousandths of a hertz.
// Every call reports success or failure; SoundKitLastError gives the reason of the last one.
#pragma once
#include <cstdint>

struct SoundDevice {
    const char* name;
    bool real;  // false for the silent device
    // Master volume 0 to 63 (32 is half the output level); safe at interrupt time.
    void (*setMasterVolume)(uint8_t volume);
};

struct SoundModule;

using SoundKitCallback = void (*)();

// --sound auto|sdl|none|wav:FILE, set by the program's options before the show starts.
// "auto" (the default) detects, and shows the configuration screens when nothing is found.
// Returns false for a value it cannot use.
bool SoundKitChooseDevice(const char* option);

bool SoundKitStartup();
// True only when a real audio device can be opened.
bool SoundKitDetect();
// The configuration screens; false when they end without a configuration (the user left:
// last error 0).
bool SoundKitConfigure();
bool SoundKitInit();
SoundModule* SoundKitLoadModule(const char* dosPath);
bool SoundKitSetTimerCallbacks(uint32_t rateMilliHz, bool displaySync, SoundKitCallback perTick,
                               SoundKitCallback beforeRetrace, SoundKitCallback inRetrace,
                               SoundKitCallback afterRetrace);
bool SoundKitPlayModule(SoundModule* module, unsigned effectChannels);
bool SoundKitStopModule(SoundModule* module);
bool SoundKitFreeModule(SoundModule* module);
bool SoundKitRemoveTimerCallbacks();
bool SoundKitClose();
int SoundKitLastError();
// The device the kit selected; nullptr before detection or configuration chose one.
SoundDevice* SoundKitSelectedDevice();
// Timer ticks since the module started playing, for the trace; -1 before.
int64_t SoundKitTicksSincePlay();
