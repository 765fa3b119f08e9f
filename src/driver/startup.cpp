// Start-up and shutdown of the machine state and the music.
#include "display/display.h"
#include "display/vbe.h"
#include "driver/driver.h"
#include "driver/fatal.h"
#include "driver/show_files.h"
#include "driver/timeline.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/soundkit.h"
#include "platform/trace.h"

StartUpRecord StartUpState = {};
SoundModule* ModuleHandle = nullptr;
std::atomic<uint8_t> MusicVolume{32};

static constexpr uint32_t kTimerRateMilliHz = 100000;

static void SetTextMode() {
    RealModeRegisters regs = {};
    regs.eax = 0x0003;
    BiosVideoInterrupt(regs);
}

void TickCallback() {
    TickCounter.fetch_add(1, std::memory_order_relaxed);
}

void ApplyVolume() {
    uint8_t volume = MusicVolume.load(std::memory_order_relaxed);
    SoundDevice* device = SoundKitSelectedDevice();
    if (device != nullptr && device->setMasterVolume != nullptr) {
        device->setMasterVolume(volume);
    }
    TraceEvent("volume", {TraceInt("value", volume)});
}

void StartUp() {
    SetTextMode();
    StartUpState.textMode = true;
    ConsoleWrite("VEK  --- -- - ********* Demo-System.\n");

    ConsoleWrite("\n]  Allocating Aligned Memory.");
    InitAlignedPool();

    ConsoleWrite("\n]  Initializing Vesa 2 System.");
    InitDisplay();

    ConsoleWrite("\n]  Kicking MIDAS  -  ");
    ConsoleSetUnbuffered();
    if (!SoundKitStartup()) {
        FatalError("Initialization failed.");
    }
    if (!SoundKitDetect()) {
        if (!SoundKitConfigure()) {
            FatalError(SoundKitLastError() != 0 ? "Configuration failed." : "User Exit.");
        }
    }
    TicksPerSecond = 100;
    if (!SoundKitInit()) {
        FatalError("Initialization failed.");
    }
    StartUpState.kitInitialised = true;
    MusicVolume.store(32, std::memory_order_relaxed);
    ConsoleWrite("Hmm, It Looks Alive.");

    ConsoleWrite("\n]  Telling MIDAS about our module.");
    ModuleHandle = SoundKitLoadModule(kMusicFile);
    if (ModuleHandle == nullptr) {
        FatalError("Vould not load module");
    }
    StartUpState.moduleLoaded = true;
    if (!SoundKitSetTimerCallbacks(kTimerRateMilliHz, false, TickCallback, nullptr, nullptr,
                                   nullptr)) {
        FatalError("Could not initialize timer.");
    }
    StartUpState.timerInstalled = true;

    ConsoleWrite("\n]  Installing Keyboard Handler.");
    ConsoleWrite("\n   \xFE Use the '+' and '-' keys to adjust the volume along the program.");
    InstallKeyboard();

    ConsoleWrite("\n]  Loading Data");
}

void StartMusic() {
    if (!SoundKitPlayModule(ModuleHandle, 0)) {
        FatalError("Could not play module.");
    }
    StartUpState.musicPlaying = true;
    TraceEvent("music-start");
    ApplyVolume();
    TickCounter.store(0, std::memory_order_relaxed);
}

// Each step is marked undone before it runs, so that a failure inside it, which ends in
// FatalError, does not make the fatal exit run it a second time.
void ShutDown() {
    TraceEvent("shutdown");
    if (StartUpState.musicPlaying) {
        StartUpState.musicPlaying = false;
        if (!SoundKitStopModule(ModuleHandle)) {
            FatalError("Could not stop module.");
        }
    }
    if (StartUpState.keyboardInstalled) {
        RestoreKeyboard();
    }
    if (StartUpState.moduleLoaded) {
        StartUpState.moduleLoaded = false;
        SoundModule* module = ModuleHandle;
        ModuleHandle = nullptr;
        if (!SoundKitFreeModule(module)) {
            FatalError("Could not free module.");
        }
    }
    if (StartUpState.timerInstalled) {
        StartUpState.timerInstalled = false;
        if (!SoundKitRemoveTimerCallbacks()) {
            FatalError("Could not remove timer.");
        }
    }
    if (StartUpState.kitInitialised) {
        StartUpState.kitInitialised = false;
        if (!SoundKitClose()) {
            FatalError("Could not close Midas.");
        }
    }
    if (StartUpState.textMode) {
        StartUpState.textMode = false;
        RestoreTextMode();
    }
    ConsoleWrite("\nBahhhhhhh, we rule and stuff!");
}

void UndoSetUp() {
    if (StartUpState.musicPlaying) {
        StartUpState.musicPlaying = false;
        SoundKitStopModule(ModuleHandle);
    }
    if (StartUpState.keyboardInstalled) {
        RestoreKeyboard();
    }
    if (StartUpState.moduleLoaded) {
        StartUpState.moduleLoaded = false;
        SoundModule* module = ModuleHandle;
        ModuleHandle = nullptr;
        SoundKitFreeModule(module);
    }
    if (StartUpState.timerInstalled) {
        StartUpState.timerInstalled = false;
        SoundKitRemoveTimerCallbacks();
    }
    if (StartUpState.kitInitialised) {
        StartUpState.kitInitialised = false;
        SoundKitClose();
    }
    if (StartUpState.textMode) {
        StartUpState.textMode = false;
        RestoreTextMode();
    }
}
