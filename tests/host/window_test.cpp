// The window host on an X display with no window manager (an Xvfb started here): a --scale too
// large for the screen is reduced, and Alt+Enter covers the display and comes back, from a
// window and from fullscreen. Each run ends the process, so each is a death test; key events
// are injected as the window would receive them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/vbe.h"
#include "host/host.h"
#include "host/sdl_video.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/show_control.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, Status, ...) would rename what the other headers declare.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Forked where the death test starts: the parent has no threads of its own, and the
        // child keeps the X server the parent started.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

void PushEvent(SDL_Event event) {
    SDL_PushEvent(&event);
}

// What the X server itself says about the window named Druml, through a connection of our own.
struct Seen {
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t corner = 0, centre = 0;  // the screen's pixels at (2, 2) and at its middle
    bool operator==(const Seen&) const = default;
};

Seen LookAtTheScreen() {
    Seen seen;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return seen;
    }
    const Window root = DefaultRootWindow(display);
    Window rootAgain, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootAgain, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name && std::string(name) == "Druml") {
                XWindowAttributes a;
                XGetWindowAttributes(display, children[i], &a);
                seen.mapped = a.map_state == IsViewable;
                seen.x = a.x;
                seen.y = a.y;
                seen.width = a.width;
                seen.height = a.height;
            }
            if (name) {
                XFree(name);
            }
        }
        XFree(children);
    }
    const int w = DisplayWidth(display, DefaultScreen(display));
    const int h = DisplayHeight(display, DefaultScreen(display));
    for (auto [px, py, out] : {std::tuple{2, 2, &seen.corner}, {w / 2, h / 2, &seen.centre}}) {
        if (XImage* image = XGetImage(display, root, px, py, 1, 1, AllPlanes, ZPixmap)) {
            *out = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return seen;
}

constexpr uint32_t kRed = 0xFF0000;

// Yields red frames until the screen shows `want` (or 5 s pass); false with what it saw.
bool ShowUntil(bool (*want)(const Seen&), Seen& seen) {
    static std::vector<uint8_t> frame(320 * 200, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        frame[0] ^= 1;  // a changed frame, so each one is shown
        PresentFrame(frame.data());
        seen = LookAtTheScreen();
        if (want(seen)) {
            return true;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

[[noreturn]] void Fail(const char* step, const Seen& s) {
    std::fprintf(stderr, "%s: mapped %d at %d,%d %dx%d corner %06x centre %06x\n", step, s.mapped,
                 s.x, s.y, s.width, s.height, s.corner, s.centre);
    ExitProgram(1);
}

void AltEnter() {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event key{};
        key.type = type;
        key.key.keysym.scancode = SDL_SCANCODE_RETURN;
        key.key.keysym.mod = KMOD_LALT;
        PushEvent(key);
    }
}

bool StartFullscreen = false;

void ToggleBackAndForth() {
    InitDisplay();
    SetScreenMode(320, 200, 8);
    uint8_t palette[768] = {};
    palette[3] = 63;  // index 1: red
    UploadPalette(palette);

    static const auto covers = [](const Seen& s) {
        return s.mapped && s.x == 0 && s.y == 0 && s.width == 1024 && s.height == 768 &&
               s.corner == kRed && s.centre == kRed;
    };
    // --scale 16 on a 1024 x 768 screen: 3 x (320 x 240), centred.
    static const auto windowed = [](const Seen& s) {
        return s.mapped && s.x == 32 && s.y == 24 && s.width == 960 && s.height == 720 &&
               s.corner != kRed && s.centre == kRed;
    };
    Seen seen;
    const bool startedFullscreen = StartFullscreen;
    for (int toggle = 0; toggle <= 4; ++toggle) {
        if (toggle > 0) {
            AltEnter();
        }
        const bool full = startedFullscreen != (toggle % 2 == 1);
        if (!ShowUntil(full ? +covers : +windowed, seen)) {
            Fail(full ? "fullscreen" : "windowed", seen);
        }
    }
    ExitProgram(0);
}

TEST_F(WindowTest, WithoutAWindowManagerScaleFitsAndAltEnterTogglesBackAndForth) {
    const Xvfb xvfb("1024x768x24");
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "--fullscreen" : "--window");
        StartFullscreen = fullscreen;
        EXPECT_EXIT(
            {
                setenv("DISPLAY", xvfb.display().c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                ResetDisplay();  // a mode an earlier test set would not be set again
                PcPowerOn("vga");
                MachineConfig config;
                config.mode = fullscreen ? MachineMode::kFullscreen : MachineMode::kWindow;
                config.scale = 16;
                std::string error;
                if (!HostStart(config, error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    std::_Exit(3);
                }
                HostRunShow(ToggleBackAndForth);
            },
            ::testing::ExitedWithCode(0),
            "^druml: --scale 16 does not fit the screen \\(1024 x 768\\); using 3\n$");
    }
}

// The screen's pixels in a rectangle, 0xRRGGBB row by row, as the X server shows them.
std::vector<uint32_t> ScreenPixels(int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return pixels;
    }
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height,
                                  AllPlanes, ZPixmap)) {
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// The window at 3 x (320 x 240) in the middle of a 1024 x 768 screen; the bar at its bottom is
// less than a tenth of its height.
constexpr int kWindowX = 32, kWindowY = 24, kWindowW = 960, kWindowH = 720;
constexpr int kBarH = kWindowH / 10;

size_t CountNot(const std::vector<uint32_t>& pixels, uint32_t colour) {
    return static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [colour](uint32_t p) { return p != colour; }));
}

// Yields the red frame for `seconds`, or until `done` says so; false when the time ran out.
bool ShowFor(double seconds, bool (*done)()) {
    static std::vector<uint8_t> frame(320 * 200, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        frame[0] ^= 1;
        frame[0] |= 1;  // stays red: index 1 either way
        PresentFrame(frame.data());
        if (done && done()) {
            return true;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

[[noreturn]] void FailWith(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    ExitProgram(1);
}

void PauseShowsTheBarOverThePicture() {
    InitDisplay();
    SetScreenMode(320, 200, 8);
    uint8_t palette[768] = {};
    palette[3] = 63;  // index 1: red
    UploadPalette(palette);
    MachineSetChapters({{"Loading", 0}, {"Garden", 1000}, {"Tunnel", 90000000}});
    MachineSetPaused(true);

    static const auto barShown = [] {
        const std::vector<uint32_t> bar =
            ScreenPixels(kWindowX, kWindowY + kWindowH - kBarH, kWindowW, kBarH);
        const std::vector<uint32_t> middle =
            ScreenPixels(kWindowX + kWindowW / 2, kWindowY + kWindowH / 2, 1, 1);
        return !bar.empty() && !middle.empty() && middle[0] == kRed && CountNot(bar, kRed) > 0;
    };
    // A pause holds the demo at its yield: the paused window is looked at from beside it,
    // and the resume lets the demo go on.
    static std::atomic<const char*> pausedFault{nullptr};
    static std::atomic<bool> looked{false};
    std::thread look([] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!barShown() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Above the bar, the picture as the demo drew it; in the bar, white text over a shade
        // of the picture.
        const std::vector<uint32_t> above =
            ScreenPixels(kWindowX, kWindowY, kWindowW, kWindowH - kBarH);
        const std::vector<uint32_t> bar =
            ScreenPixels(kWindowX, kWindowY + kWindowH - kBarH, kWindowW, kBarH);
        const uint32_t corner = bar.empty() ? 0 : bar[static_cast<size_t>(kBarH - 1) * kWindowW];
        if (!barShown()) {
            pausedFault = "paused: no bar";
        } else if (above.empty() || CountNot(above, kRed) != 0) {
            pausedFault = "paused: the bar reaches into the picture";
        } else if (std::count(bar.begin(), bar.end(), 0xFFFFFFu) == 0) {
            pausedFault = "paused: the bar has no text";
        } else if ((corner & 0xFFFF) != 0 || corner >= kRed || corner == 0) {
            pausedFault = "paused: the bar does not shade the picture";
        }
        looked = true;
        MachineSetPaused(false);
    });
    ShowFor(10, [] { return looked.load(); });
    look.join();
    if (pausedFault.load() != nullptr) {
        FailWith(pausedFault.load());
    }

    // Resumed: held two seconds, then gone, and the window is the demo's frame again.
    if (ShowFor(1.5, [] { return !barShown(); })) {
        FailWith("resumed: the bar went at once");
    }
    if (!ShowFor(5, [] { return !barShown(); })) {
        FailWith("resumed: the bar stays");
    }
    const std::vector<uint32_t> window = ScreenPixels(kWindowX, kWindowY, kWindowW, kWindowH);
    if (window.empty() || CountNot(window, kRed) != 0) {
        FailWith("resumed: the window is not the demo's frame");
    }
    ExitProgram(0);
}

TEST_F(WindowTest, PauseShowsTheBarOverThePictureAndItFadesAfterTheResume) {
    const Xvfb xvfb("1024x768x24");
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    EXPECT_EXIT(
        {
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            ResetDisplay();  // a mode an earlier test set would not be set again
            PcPowerOn("vga");
            MachineConfig config;
            config.mode = MachineMode::kWindow;
            config.showMicros = 137000000;
            std::string error;
            if (!HostStart(config, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(3);
            }
            HostRunShow(PauseShowsTheBarOverThePicture);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// The display probe's start of SDL's video is the one the window goes on with: started again
// at once, a display that answers slowly is not found and SDL lands on its offscreen driver.
// A probe that finds no display leaves the video stopped.
TEST_F(WindowTest, TheDisplayProbeStartsTheVideoOnceForTheWindow) {
    const Xvfb xvfb("1024x768x24");
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    EXPECT_EXIT(
        {
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            ResetDisplay();  // a mode an earlier test set would not be set again
            PcPowerOn("vga");
            if (!HostDisplayAvailable()) {
                std::_Exit(3);
            }
            MachineConfig config;
            config.mode = MachineMode::kWindow;
            std::string error;
            if (!HostStart(config, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(4);
            }
            std::fprintf(stderr, "starts %d", SdlVideoStarts());
            HostShutdown();
            std::fprintf(stderr, ", %s after the window",
                         SDL_WasInit(SDL_INIT_VIDEO) ? "on" : "off");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^starts 1, off after the window$");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            std::fprintf(stderr, "%s, video %s", HostDisplayAvailable() ? "display" : "none",
                         SDL_WasInit(SDL_INIT_VIDEO) ? "on" : "off");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^none, video off$");
}

}  // namespace
