// The sound kit: module player (libxmp behind it), device selection with its configuration
// screens, and the timer that calls the program back at a rate in thousandths of a hertz.
// Every call reports success or failure; SoundKitLastError gives the reason of the last one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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
// last error 0). With no terminal to show them on, the silent device, with a line on standard
// error.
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

// Last-error codes. 0 also after the configuration screens were left by the user.
enum SoundKitError : int {
    kSoundKitOk = 0,
    kSoundKitErrorNotStarted = 1,
    kSoundKitErrorNoDevice = 2,
    kSoundKitErrorDeviceOpen = 3,
    kSoundKitErrorNotInitialised = 4,
    kSoundKitErrorFileOpen = 5,
    kSoundKitErrorFileRead = 6,
    kSoundKitErrorBadModule = 7,
    kSoundKitErrorOutOfMemory = 8,
    kSoundKitErrorTimer = 9,
    kSoundKitErrorBadArgument = 10,
    kSoundKitErrorState = 11,
};

constexpr uint8_t kSoundKitMaxVolume = 63;

// The mixer the kit hands to the machine's audio sink: the playing module at the master volume,
// silence when nothing plays. A null `stereo` passes the frames over (the music moves on).
void SoundKitMix(int16_t* stereo, size_t frames);
// The machine's transport: held, the mixer gives silence and the music does not move on (frames
// passed over still move it); rewound, the music and its tick count are back at the play call.
void SoundKitHoldMusic(bool held);
void SoundKitRewindMusic();
// Output gain of a master volume, in 1/65536: 0 is silence, 32 half level, 63 full level.
int32_t SoundKitVolumeGain(uint8_t volume);
// Where the configuration screens read their answers (one line each, false at the end of
// input); nullptr restores the terminal. For tests.
using SoundKitMenuInput = bool (*)(std::string& line);
void SoundKitSetMenuInput(SoundKitMenuInput input);
