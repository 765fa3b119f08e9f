// The running order: pictures held for whole seconds and five scenes drawn until their tick
// budget is spent, all timed by the music's 100 Hz tick.
#include "driver/timeline.h"

#include "display/display.h"
#include "driver/driver.h"
#include "driver/show_files.h"
#include "picture/picture.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/trace.h"
#include "render/frame.h"
#include "render/render.h"
#include "scene/scene_loader.h"

// Relaxed ordering is enough throughout, as the counter carries only a number and publishes no
// other data.
std::atomic<uint32_t> TickCounter{0};
uint32_t TicksPerSecond = 100;

static constexpr uint16_t kFlareSize = 9;

static Scene* Scenes[kSceneFiles.size()];

// Ticks beyond the wait are carried over, so lateness does not add up: a 700 tick wait noticed at
// 703 leaves 3 for the next one.
void WaitTicks(uint32_t ticks) {
    uint32_t now;
    while ((now = TickCounter.load(std::memory_order_relaxed)) < ticks) {
        MachineYield();
    }
    TickCounter.store(now - ticks, std::memory_order_relaxed);
    TraceEvent("wait-end", {TraceInt("ticks", now)});
}

static void TracePicture(const char* fileName, const char* to) {
    TraceEvent("picture", {TraceString("file", fileName), TraceString("to", to)});
}

// Palette first, then the picture decoded straight into video memory.
static void ShowPicture(const char* fileName) {
    LoadPicture(fileName, ScreenMemory, 1);
    TracePicture(fileName, "screen");
}

void RunScene(Scene* scene, const char* fileName, uint32_t seconds, SceneBackground background) {
    ActivateScene(scene);
    const uint32_t budget = seconds * TicksPerSecond;
    TickCounter.store(0, std::memory_order_relaxed);
    TraceEvent("scene-start", {TraceString("file", fileName), TraceInt("budget", budget)});
    uint32_t frames = 0;
    for (;;) {
        const uint32_t t = TickCounter.load(std::memory_order_relaxed);
        if (t >= budget) {
            break;
        }
        double time = static_cast<double>(t) * static_cast<double>(ActiveScene.frameSpan);
        time /= static_cast<double>(budget);
        time += static_cast<double>(ActiveScene.firstFrame);
        ++frames;
        if (MachineFrameUnseen()) {
            // Before the moment shown (--start, a seek): the frame is only stepped, as the
            // next one builds on its animation, and its yield passes.
            FrameTime = static_cast<float>(time);
            AnimateScene();
            MachineYield();
            continue;
        }
        DrawSceneFrame(static_cast<float>(time),
                       background == BACKGROUND_BACKDROP ? BackdropBuffer : nullptr);
    }
    TraceEvent("scene-end", {TraceString("file", fileName), TraceInt("frames", frames)});
}

// The table's row for a step of the running order.
static constexpr const RunningOrderStep& Step(uint8_t number) {
    for (const RunningOrderStep& s : kRunningOrder) {
        if (s.step == number) {
            return s;
        }
    }
    return kRunningOrder[0];  // not reached: every step named below is in the table
}

static uint32_t Ticks(uint8_t step) {
    return Step(step).seconds * TicksPerSecond;
}

// The running order from the music's start to its end.
static void PlayRunningOrder() {
    ShowPicture(Step(7).file);
    WaitTicks(Ticks(7));

    ClearFrame(ScreenMemory);
    ShowPicture(Step(8).file);
    WaitTicks(Ticks(8));

    LoadPicture(Step(9).file, BackdropBuffer, 0);
    TracePicture(Step(9).file, "backdrop");

    RunScene(Scenes[0], Step(10).file, Step(10).seconds, BACKGROUND_BACKDROP);
    RunScene(Scenes[1], Step(11).file, Step(11).seconds, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(Step(12).file);
    WaitTicks(Ticks(12));

    RunScene(Scenes[2], Step(13).file, Step(13).seconds, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(Step(14).file);
    WaitTicks(Ticks(14));

    RunScene(Scenes[3], Step(15).file, Step(15).seconds, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    RunScene(Scenes[4], Step(16).file, Step(16).seconds, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(Step(17).file);
    WaitTicks(Ticks(17));

    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(Step(18).file);
    WaitTicks(Ticks(18));
}

// What the running order starts from, put back before it runs again: the counter as StartMusic
// leaves it and the scenes as loaded.
static void RewindRunningOrder() {
    TickCounter.store(0, std::memory_order_relaxed);
    RewindScenes();
}

void RunShow(int argc, char** argv) {
    // The show takes the program's arguments and ignores them: app/ reads the options.
    (void)argc;
    (void)argv;
    // Closing the window ends the show as its last step does.
    SetQuitHandler(ShutDown);
    StartUp();

    SetScreenMode(320, 200, 8);
    SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
    ConsoleWrite("\n\n     Loading Data");

    ClearFrame(ScreenMemory);
    ShowPicture(kPictureBadgrobb);

    for (size_t i = 0; i < kSceneFiles.size(); ++i) {
        Scenes[i] = LoadScene(kSceneFiles[i], kFlareSize);
    }

    KeepScenesAsLoaded(Scenes, kSceneFiles.size());

    StartMusic();
    // Steps 7 to 18; a seek in real time runs them again from here to its moment.
    MachineRunSeekable(PlayRunningOrder, RewindRunningOrder);

    SetQuitHandler(nullptr);  // already on the way out
    ShutDown();
}

// What RunShow does before each step, as the table states it: clearing the screen, setting the
// counter to 0, the scene drawn over the backdrop, and the scenes in their load order.
static constexpr bool StepIs(uint8_t number, RunningOrderKind kind, bool clears, bool resets) {
    return Step(number).step == number && Step(number).kind == kind &&
           Step(number).clearScreen == clears && Step(number).resetCounter == resets;
}
static_assert(kRunningOrderSteps == 12 && StepIs(7, ORDER_PICTURE, false, false) &&
              StepIs(8, ORDER_PICTURE, true, false) && StepIs(9, ORDER_BACKDROP, false, false) &&
              StepIs(10, ORDER_SCENE, false, false) && StepIs(11, ORDER_SCENE, false, false) &&
              StepIs(12, ORDER_PICTURE, true, true) && StepIs(13, ORDER_SCENE, false, false) &&
              StepIs(14, ORDER_PICTURE, true, true) && StepIs(15, ORDER_SCENE, false, false) &&
              StepIs(16, ORDER_SCENE, true, false) && StepIs(17, ORDER_PICTURE, true, true) &&
              StepIs(18, ORDER_PICTURE, false, true));
static_assert(Step(10).overBackdrop && !Step(11).overBackdrop && !Step(13).overBackdrop &&
              !Step(15).overBackdrop && !Step(16).overBackdrop);
static_assert(Step(10).file == kSceneFiles[0] && Step(11).file == kSceneFiles[1] &&
              Step(13).file == kSceneFiles[2] && Step(15).file == kSceneFiles[3] &&
              Step(16).file == kSceneFiles[4]);
