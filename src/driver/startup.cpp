// Start-up and shutdown of the machine state and the music.
#include <iterator>

#include "display/display.h"
#include "display/vbe.h"
#include "driver/driver.h"
#include "driver/timeline.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/soundkit.h"
#include "platform/trace.h"

// Each flag is raised only once its step has succeeded, so an error halfway through start-up
// undoes just what was done.
StartUpRecord StartUpState = {};
SoundModule* ModuleHandle = nullptr;
std::atomic<uint8_t> MusicVolume{32};

static constexpr const char* kMusicFile = "music\\try6.s3m";
// In thousandths of a hertz: 100000 / 1000 = 100 ticks a second. It must agree with
// TicksPerSecond, or every picture and scene lasts the wrong time.
static constexpr uint32_t kTimerRateMilliHz = 100000;

static void SetTextMode() {
    RealModeRegisters regs = {};
    regs.eax = 0x0003;
    BiosVideoInterrupt(regs);
}

// The undo steps, in shutdown order. Each runs only while its stage of StartUpState stands.
static bool StopMusicStep() {
    return SoundKitStopModule(ModuleHandle);
}

static bool RestoreKeyboardStep() {
    RestoreKeyboard();
    return true;
}

static bool FreeModuleStep() {
    SoundModule* module = ModuleHandle;
    // Cleared before the call, so the global does not keep pointing at a released module.
    ModuleHandle = nullptr;
    return SoundKitFreeModule(module);
}

static bool RestoreTextModeStep() {
    RestoreTextMode();
    return true;
}

// The order matters: the music stops before its module is freed, and the keyboard handler, which
// reaches the sound device through ApplyVolume, goes before the kit is closed. Steps without a
// message always return true.
static const UndoStep kUndoSteps[] = {
    {&StartUpState.musicPlaying, StopMusicStep, "Could not stop module."},
    {&StartUpState.keyboardInstalled, RestoreKeyboardStep, nullptr},
    {&StartUpState.moduleLoaded, FreeModuleStep, "Could not free module."},
    {&StartUpState.timerInstalled, SoundKitRemoveTimerCallbacks, "Could not remove timer."},
    {&StartUpState.kitInitialised, SoundKitClose, "Could not close Midas."},
    {&StartUpState.textMode, RestoreTextModeStep, nullptr},
};

// Runs from the sound kit's timer. The atomic add keeps a tick from being lost against the
// keyboard handler's own addition.
void TickCallback() {
    TickCounter.fetch_add(1, std::memory_order_relaxed);
}

void ApplyVolume() {
    uint8_t volume = MusicVolume.load(std::memory_order_relaxed);
    SoundDevice* device = SoundKitSelectedDevice();
    // The keyboard handler can get here at any time once installed, so a missing device or missing
    // volume function is passed over; the value is traced either way.
    if (device != nullptr && device->setMasterVolume != nullptr) {
        device->setMasterVolume(volume);
    }
    TraceEvent("volume", {TraceInt("value", volume)});
}

void StartUp() {
    // Registered before the first step, so that a fatal error anywhere below finds the table.
    SetFatalUndoSteps(kUndoSteps, std::size(kUndoSteps));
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
            // A failed configuration with no error code set is taken as the user having left the
            // setup.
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
    // Installed last: a volume key may call into the sound kit from this moment on.
    InstallKeyboard();

    ConsoleWrite("\n]  Loading Data");
}

void StartMusic() {
    if (!SoundKitPlayModule(ModuleHandle, 0)) {
        FatalError("Could not play module.");
    }
    StartUpState.musicPlaying = true;
    TraceEvent("music-start");
    // Sends the stored volume to the device, including changes made with the keys while the data
    // was loading.
    ApplyVolume();
    // The timer has been running since StartUp, so the ticks counted during loading are dropped
    // here; otherwise they would shorten the first picture.
    TickCounter.store(0, std::memory_order_relaxed);
}

// Walks the same table as UndoSetUp, so a new start-up stage needs one row and one flag to be
// covered by both exits.
void ShutDown() {
    TraceEvent("shutdown");
    RunUndoSteps(kUndoSteps, std::size(kUndoSteps), true);
    ConsoleWrite("\nBahhhhhhh, we rule and stuff!");
}

void UndoSetUp() {
    RunUndoSteps(kUndoSteps, std::size(kUndoSteps), false);
}
