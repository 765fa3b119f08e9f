// Closing the show's window ends the show through its normal end: the farewell line, a
// `shutdown` trace event, status 0. The real show runs in a window on SDL's dummy driver and
// the close is injected as SDL delivers it; each run ends the process, so each is a death test.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/timeline.h"
#include "host/host.h"
#include "platform/files.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/soundkit.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowClose : public ::testing::Test {
  protected:
    void SetUp() override {
        // Forked where the death test starts: the parent has no threads of its own.
        GTEST_FLAG_SET(death_test_style, "fast");
        dir_ = fs::temp_directory_path() / ("druml-window-close-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

void PushEvent(SDL_Event event) {
    SDL_PushEvent(&event);
}

// The real show in a window, on SDL's dummy driver or on `display` when one is given. Once the
// music plays, `keys` are pressed and released one after the other and the window is closed
// with `close`, all as SDL delivers them.
[[noreturn]] void CloseDuringTheShow(const fs::path& dir, const SDL_Event& close,
                                     const std::vector<SDL_Scancode>& keys = {},
                                     const std::string& display = {}) {
    if (display.empty()) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    } else {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!std::freopen((dir / "out.txt").c_str(), "w", stdout)) {
        std::_Exit(3);
    }
    PcPowerOn("vbe2");
    SetDataRoot(DRUML_BINARY_DIR "/pack");
    SoundKitChooseDevice("none");
    MachineConfig config;
    config.mode = MachineMode::kWindow;
    config.traceFile = (dir / "trace.json").string();
    std::string error;
    if (!HostStart(config, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(3);
    }
    std::thread([dir, close, keys] {
        while (ReadAll(dir / "trace.json").find("music-start") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const SDL_Scancode key : keys) {
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event event{};
                event.type = type;
                event.key.keysym.scancode = key;
                PushEvent(event);
            }
        }
        PushEvent(close);
    }).detach();
    HostRunShow([] { RunShow(0, nullptr); });
}

TEST_F(WindowClose, EndsTheShowThroughItsNormalEnd) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event windowClose{};
    windowClose.type = SDL_WINDOWEVENT;
    windowClose.window.event = SDL_WINDOWEVENT_CLOSE;
    for (const SDL_Event& close : {quit, windowClose}) {
        SCOPED_TRACE(close.type == SDL_QUIT ? "quit event" : "window close event");
        EXPECT_EXIT(CloseDuringTheShow(dir_, close), ::testing::ExitedWithCode(0), "^$");
        const std::string out = ReadAll(dir_ / "out.txt");
        const std::string farewell = "\nBahhhhhhh, we rule and stuff!";
        ASSERT_GE(out.size(), farewell.size());
        EXPECT_EQ(out.substr(out.size() - farewell.size()), farewell);
        const std::string trace = ReadAll(dir_ / "trace.json");
        EXPECT_NE(trace.find("\"event\": \"music-start\""), std::string::npos) << trace;
        EXPECT_EQ(trace.find("\"file\": \"scenes\\\\bird.3ds\""), std::string::npos)
            << "the show was not cut short";
        const size_t lastLine = trace.rfind('\n', trace.size() - 2);
        EXPECT_NE(trace.find("\"event\": \"shutdown\"", lastLine), std::string::npos) << trace;
    }
}

}  // namespace

namespace {

// A laptop has no keypad: the main row's '=' and '-' change the volume as keypad plus and
// minus do, in a window on an X display.
TEST_F(WindowClose, MainRowKeysChangeTheVolume) {
    const Xvfb xvfb("640x480x24");
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EXIT(CloseDuringTheShow(dir_, quit,
                                   {SDL_SCANCODE_EQUALS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_MINUS,
                                    SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_PLUS},
                                   xvfb.display()),
                ::testing::ExitedWithCode(0), "^$");
    std::string volumes;
    std::istringstream trace(ReadAll(dir_ / "trace.json"));
    for (std::string line; std::getline(trace, line);) {
        if (line.find("\"event\": \"volume\"") != std::string::npos) {
            volumes += line.substr(line.find("\"value\": ") + 9, 2) + " ";
        }
    }
    // 32 when the music starts, then one step for each press.
    EXPECT_EQ(volumes, "32 33 34 33 32 33 ");
}

}  // namespace
