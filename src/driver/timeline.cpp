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

std::atomic<uint32_t> TickCounter{0};
uint32_t TicksPerSecond = 100;

static constexpr uint16_t kFlareSize = 9;

static Scene* Scenes[5];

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
        DrawSceneFrame(static_cast<float>(time),
                       background == BACKGROUND_BACKDROP ? BackdropBuffer : nullptr);
        ++frames;
    }
    TraceEvent("scene-end", {TraceString("file", fileName), TraceInt("frames", frames)});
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

    for (int i = 0; i < 5; ++i) {
        Scenes[i] = LoadScene(kSceneFiles[i], kFlareSize);
    }

    StartMusic();

    ShowPicture(kPictureLog);
    WaitTicks(7 * TicksPerSecond);

    ClearFrame(ScreenMemory);
    ShowPicture(kPictureOpen);
    WaitTicks(7 * TicksPerSecond);

    LoadPicture(kPictureCredits, BackdropBuffer, 0);
    TracePicture(kPictureCredits, "backdrop");

    RunScene(Scenes[0], kSceneFiles[0], 20, BACKGROUND_BACKDROP);
    RunScene(Scenes[1], kSceneFiles[1], 28, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(kPictureGrobb3);
    WaitTicks(7 * TicksPerSecond);

    RunScene(Scenes[2], kSceneFiles[2], 30, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(kPictureGrobb1);
    WaitTicks(7 * TicksPerSecond);

    RunScene(Scenes[3], kSceneFiles[3], 8, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    RunScene(Scenes[4], kSceneFiles[4], 8, BACKGROUND_CLEAR);

    ClearFrame(ScreenMemory);
    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(kPictureGrobb2);
    WaitTicks(5 * TicksPerSecond);

    TickCounter.store(0, std::memory_order_relaxed);
    ShowPicture(kPictureKiller);
    WaitTicks(10 * TicksPerSecond);

    SetQuitHandler(nullptr);  // already on the way out
    ShutDown();
}
