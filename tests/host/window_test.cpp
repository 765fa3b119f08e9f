// The window host on an X display with no window manager (an Xvfb started here): a --scale too
// large for the screen is reduced, and Alt+Enter covers the display and comes back, from a
// window and from fullscreen. Each run ends the process, so each is a death test; key events
// are injected as the window would receive them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/vbe.h"
#include "host/host.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"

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

// An X server of its own, without a window manager: Xvfb names its display when it is ready.
class Xvfb {
  public:
    explicit Xvfb(const char* screen) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(fds[1]);
        char c;
        std::string number;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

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
                ResetDisplay();  // forked from a process whose earlier tests set a mode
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

}  // namespace
