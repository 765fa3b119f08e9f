// The demo driver's own state: start-up and shutdown, the music, the keyboard handler, and the
// scene loop of the running order.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/soundkit.h"
#include "records/scene.h"

// What start-up has brought up so far: the flags of the undo steps that shutdown and the
// fatal-error exit walk (platform/fatal.h).
struct StartUpRecord {
    bool textMode;           // text mode set by start-up: restore it on the way out
    bool kitInitialised;     // the kit's initialisation succeeded: close it
    bool moduleLoaded;       // ModuleHandle holds a module: free it
    bool timerInstalled;     // TickCallback is called: remove the timer
    bool keyboardInstalled;  // vector 9 is KeyboardHandler: restore the saved vector
    bool musicPlaying;       // the module plays: stop it
};

extern StartUpRecord StartUpState;
extern SoundModule* ModuleHandle;
// Changed by the keyboard interrupt, which may run on another thread than the show.
extern std::atomic<uint8_t> MusicVolume;

void StartUp();
void StartMusic();
void ShutDown();
void ApplyVolume();
void TickCallback();
// Undoes, in shutdown order, every step of the set-up that is still standing; each step at
// most once, a failing step passed over: what the fatal-error exit does, without exiting, so
// that tests can watch it.
void UndoSetUp();

// The keyboard handler on IRQ 1.
extern uint8_t KeyDown[128];
void InstallKeyboard();
void RestoreKeyboard();
void KeyboardHandler();

// The scenes' animated records (meshes, cameras, lights, their tracks) as loaded, kept after
// loading and put back before a replay of the running order.
void KeepScenesAsLoaded(Scene* const* scenes, size_t count);
void RewindScenes();

enum SceneBackground : uint8_t { BACKGROUND_BACKDROP, BACKGROUND_CLEAR };

// One scene's frame loop for seconds x TicksPerSecond ticks; the file name is for the trace.
void RunScene(Scene* scene, const char* fileName, uint32_t seconds, SceneBackground background);
