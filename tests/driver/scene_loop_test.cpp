// RunScene on the virtual clock: the frame time each frame gets from the tick counter, the
// number of frames in a budget, and a budget cut short by escape.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/vbe.h"
#include "driver/driver.h"
#include "driver/timeline.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "render/render.h"
#include "scene/scene_loader.h"

namespace {

struct LoopCase {
    const char* name;
    uint16_t firstFrame;
    uint16_t lastFrame;
    float lastFrameTime;  // of the last frame drawn, at t = 98 of a 100-tick budget
};

TEST(SceneLoopTest, FrameTimeFollowsTheTicks) {
    ResetDisplay();
    PcPowerOn("vbe2");
    SetDataRoot(DRUML_BINARY_DIR "/pack");
    InitAlignedPool();
    InitDisplay();
    SetScreenMode(320, 200, 8);
    SetSpanTarget(ScreenWidth, ScreenHeight, RenderBuffer);
    Scene* scene = LoadScene("scenes\\dog.3ds", 9);
    ASSERT_NE(scene, nullptr);

    const LoopCase cases[] = {
        {"span of 100", 0, 100, 98.0f},
        {"no span stays on the first frame", 5, 5, 5.0f},
        {"fractional frame", 0, 3, 2.94f},
        {"wide span from a late first frame", 100, 65535, 64226.3f},
        // 98 * 1843 / 100 + 247 rounded once; float steps, or rounding before the
        // first frame is added, give 2053.14014.
        {"one rounding at the end", 247, 2090, 2053.13989f},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene->firstFrame = c.firstFrame;
        scene->lastFrame = c.lastFrame;
        scene->frameSpan = static_cast<float>(c.lastFrame - c.firstFrame);
        // 100 Hz ticks, 70 frames a second: frame k sees floor(k * 100 / 70) ticks, and the
        // last one below the 100-tick budget is frame 69 at 98 ticks.
        MachineUseVirtualClock(70);
        MachineStartTimer(100000, TickCallback);
        RunScene(scene, "scenes\\dog.3ds", 1, BACKGROUND_CLEAR);
        MachineStopTimer();
        EXPECT_EQ(MachineFrameCount(), 70u);
        EXPECT_EQ(FrameTime, c.lastFrameTime);
        EXPECT_EQ(TickCounter.load(), 100u);
    }

    // Escape's jump ends the scene at its next test, after the frame in progress.
    MachineUseVirtualClock(70);
    MachineStartTimer(100000, [] {
        TickCallback();
        if (TickCounter.load() == 10) {  // 0.1 s: during the 7th frame's present
            TickCounter.fetch_add(1u << 24);
        }
    });
    RunScene(scene, "scenes\\dog.3ds", 8, BACKGROUND_BACKDROP);
    MachineStopTimer();
    EXPECT_EQ(MachineFrameCount(), 7u);
    ResetDisplay();
}

}  // namespace
