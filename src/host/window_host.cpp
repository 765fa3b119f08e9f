// The SDL window. The main thread owns SDL: it pumps events, runs the keyboard controller and
// shows the newest published frame at the display's refresh; the demo runs on its own thread and
// hands frames over at its yields.
#include <SDL.h>
#include <SDL_syswm.h>
#if DRUML_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "host/hosts.h"
#include "host/interrupt.h"
#include "host/keymap.h"
#include "host/sdl_audio.h"
#include "host/sdl_video.h"
#include "host/show_bar.h"
#include "platform/exit.h"
#include "platform/show_control.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr char kWindowTitle[] = "Druml";
constexpr int kLogicalWidth = 320;  // the 320 x 200 screen at 4:3
constexpr int kLogicalHeight = 240;

// Whether something manages the windows: always, except on an X display with no window manager
// running, where nobody answers a request for fullscreen and the window must cover the screen
// by itself.
bool WindowManagerRuns(SDL_Window* window) {
#if DRUML_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return true;
    }
    // A window manager that follows the desktop conventions names its check window here.
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    if (data) {
        XFree(data);
    }
    return named;
#else
    (void)window;
    return true;
#endif
}

class WindowHost final : public HostPort {
  public:
    explicit WindowHost(const MachineConfig& config)
        : unpaced_(config.unpaced),
          startFullscreen_(config.mode == MachineMode::kFullscreen),
          scale_(config.scale),
          showLengthMicros_(config.showMicros) {}
    ~WindowHost() override { Destroy(); }

    bool Create(std::string& error);
    [[noreturn]] void Run(void (*show)());

    void OnYield(const VideoCardView& view) override;
    bool AudioDeviceAvailable() override { return audio_.Available(); }
    std::string AudioDeviceProblem() override { return audio_.Problem(); }
    bool OpenAudioDevice(uint32_t sampleRate) override { return audio_.Open(sampleRate); }
    void CloseAudioDevice() override { audio_.Close(); }
    bool HandOverExit(int status) override;
    void Shutdown() override;

  private:
    void SetFullscreen(bool on);
    void CoverDisplay();
    void HandleEvent(const SDL_Event& event);
    void RequestQuit();
    void ReleaseHeldKeys();
    void TakeFrame();
    void Draw();
    void Pace(SteadyClock::duration presentTime);
    void Destroy();

    const bool unpaced_;
    const bool startFullscreen_;
    const uint32_t scale_;
    const uint64_t showLengthMicros_;
    bool fullscreen_ = false;
    bool coversByItself_ = false;  // fullscreen as a borderless window over the display
    SDL_Rect windowed_ = {};       // where the window was before it went fullscreen

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* screen_ = nullptr;    // 320 x 200, one texel per pixel
    SDL_Texture* upscaled_ = nullptr;  // integer multiple, smoothed down to the window
    int upscaledWidth_ = 0, upscaledHeight_ = 0;
    bool visible_ = false;
    SdlAudio audio_;
    bool videoInitialised_ = false;

    // Host thread only.
    std::thread::id hostThread_;
    bool running_ = false;
    HostFrame shown_;
    std::vector<uint8_t> rgb_;
    std::set<std::pair<uint8_t, bool>> heldKeys_;
    bool swallowEnterUp_ = false;
    SteadyClock::time_point quitRequestedAt_;
    SteadyClock::time_point nextRefresh_;
    SteadyClock::duration refresh_ = std::chrono::microseconds(16667);
    ShowBarTimer bar_;
    uint64_t barShowMicros_ = 0;  // the show clock as this pass read it

    // Demo thread only.
    HostFrame staging_;
    HostFrame last_;
    bool haveLast_ = false;
    bool quitTaken_ = false;

    // Shared.
    std::mutex mutex_;
    std::condition_variable taken_;
    HostFrame published_;
    bool fresh_ = false;
    bool closing_ = false;
    std::atomic<bool> exitRequested_{false};
    std::atomic<bool> quitRequested_{false};  // the window was closed
    std::atomic<int> exitStatus_{0};
};

bool WindowHost::Create(std::string& error) {
    // Goes on with the display probe's start when there was one.
    if (!SdlVideoStart()) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    videoInitialised_ = true;
    // SDL falls back to drawing nowhere when there is no display; only when asked to (tests
    // set SDL_VIDEODRIVER) is that a window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(wanted && std::strcmp(wanted, driver) == 0)) {
        error = "cannot open a window: no display";
        return false;
    }
    // The largest multiple that fits the desktop: up to 3 by default, up to --scale when given.
    SDL_Rect usable = {};
    const bool bounded = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const auto fits = [&](uint32_t n) {
        return !bounded || (usable.w >= kLogicalWidth * static_cast<int>(n) &&
                            usable.h >= kLogicalHeight * static_cast<int>(n));
    };
    uint32_t scale = scale_ == 0 ? 3 : scale_;
    while (scale > 1 && !fits(scale)) {
        --scale;
    }
    if (scale_ != 0 && scale != scale_) {
        std::fprintf(stderr, "druml: --scale %u does not fit the screen (%d x %d); using %u\n",
                     static_cast<unsigned>(scale_), usable.w, usable.h,
                     static_cast<unsigned>(scale));
    }
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kLogicalWidth * static_cast<int>(scale),
                               kLogicalHeight * static_cast<int>(scale),
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    coversByItself_ = !WindowManagerRuns(window_);
    if (startFullscreen_) {
        SetFullscreen(true);
    }
    renderer_ = SDL_CreateRenderer(
        window_, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) {
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                static_cast<int>(HostFrame::kWidth),
                                static_cast<int>(HostFrame::kHeight));
    if (!screen_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
        refresh_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
    }
    audio_.Init();
    return true;
}

void WindowHost::SetFullscreen(bool on) {
    if (on == fullscreen_) {
        return;
    }
    fullscreen_ = on;
    if (on) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    }
    if (!coversByItself_) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (!on) {
            // SDL may still hold the desktop's size for the window; make it the window's again.
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        }
        return;
    }
    // No window manager to ask: the window itself covers the display, and comes back.
    if (on) {
        CoverDisplay();
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
}

void WindowHost::CoverDisplay() {
    SDL_Rect display;
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) {
        return;
    }
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
    SDL_RaiseWindow(window_);
}

void WindowHost::Destroy() {
    if (upscaled_) {
        SDL_DestroyTexture(upscaled_);
        upscaled_ = nullptr;
    }
    if (screen_) {
        SDL_DestroyTexture(screen_);
        screen_ = nullptr;
    }
    if (renderer_) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoInitialised_) {
        SdlVideoStop();
        videoInitialised_ = false;
    }
}

void WindowHost::Run(void (*show)()) {
    hostThread_ = std::this_thread::get_id();
    running_ = true;
    nextRefresh_ = SteadyClock::now();
    std::thread demo([show] {
        show();
        ExitProgram(0);
    });
    demo.detach();  // the process ends through ExitProgram, never by joining
    for (;;) {
        ExitIfInterrupted();
        if (exitRequested_.load()) {
            ExitProgram(exitStatus_.load());
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            HandleEvent(event);
        }
        MachineServiceKeys();
        TakeFrame();
        barShowMicros_ = MachineShowMicros();
        bar_.Observe(SteadyClock::now(), barShowMicros_, MachinePaused());
        const SteadyClock::time_point before = SteadyClock::now();
        Draw();
        Pace(SteadyClock::now() - before);
    }
}

void WindowHost::OnYield(const VideoCardView& view) {
    // The window was closed: the show ends here, on its own thread, through its normal end.
    if (quitRequested_.load() && !quitTaken_) {
        quitTaken_ = true;
        QuitProgram();
    }
    staging_.CopyFrom(view);
    if (haveLast_ && staging_ == last_) {
        // A wait polling an unchanged screen: nothing new to show, and no reason to spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    std::swap(staging_, last_);
    haveLast_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!unpaced_) {
        // A frame no display could show is not drawn: wait until the previous one was taken.
        taken_.wait(lock, [this] { return !fresh_ || closing_ || quitRequested_.load(); });
    }
    published_ = last_;
    fresh_ = true;
}

bool WindowHost::HandOverExit(int status) {
    if (!running_ || std::this_thread::get_id() == hostThread_) {
        return false;
    }
    exitStatus_.store(status);
    exitRequested_.store(true);
    return true;
}

void WindowHost::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    taken_.notify_all();
    audio_.Close();
    Destroy();
}

void WindowHost::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            RequestQuit();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                RequestQuit();
            }
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                ReleaseHeldKeys();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            if (event.key.repeat) {
                break;  // the keyboard controller makes its own repeats
            }
            const SDL_Scancode code = event.key.keysym.scancode;
            const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
            if (enter && down && (event.key.keysym.mod & KMOD_ALT)) {
                SetFullscreen(!fullscreen_);
                swallowEnterUp_ = true;
                break;
            }
            if (enter && !down && swallowEnterUp_) {
                swallowEnterUp_ = false;
                break;
            }
            const PcKey key = PcKeyForScancode(code);
            if (key.scanCode == 0) {
                break;
            }
            const auto id = std::make_pair(key.scanCode, key.extended);
            if (down) {
                heldKeys_.insert(id);
            } else if (heldKeys_.erase(id) == 0) {
                break;  // released a key we never saw go down (focus came back with it held)
            }
            MachineDeliverKey(key.scanCode, key.extended, down);
            break;
        }
        default:
            break;
    }
}

void WindowHost::RequestQuit() {
    // One close comes as a window event and a quit event. Closed again a while later, with the
    // show still not at its end: it does not answer, so end now.
    const SteadyClock::time_point now = SteadyClock::now();
    if (quitRequested_.exchange(true)) {
        if (now - quitRequestedAt_ > std::chrono::seconds(1)) {
            ExitProgram(0);
        }
        return;
    }
    quitRequestedAt_ = now;
    taken_.notify_all();  // a demo thread waiting to hand over a frame sees it at once
}

void WindowHost::ReleaseHeldKeys() {
    // Without the window the key-up never comes: let go now, or the key repeats forever.
    for (const auto& [scanCode, extended] : heldKeys_) {
        MachineDeliverKey(scanCode, extended, false);
    }
    heldKeys_.clear();
}

void WindowHost::TakeFrame() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fresh_) {
            return;
        }
        std::swap(shown_, published_);
        fresh_ = false;
    }
    taken_.notify_all();
    // The window is there while the card shows graphics.
    if (shown_.graphics != visible_) {
        visible_ = shown_.graphics;
        if (visible_) {
            SDL_ShowWindow(window_);
            if (fullscreen_ && coversByItself_) {
                CoverDisplay();  // showing it placed it where a window of its first size goes
            }
            SDL_RaiseWindow(window_);
        } else {
            SDL_HideWindow(window_);
        }
    }
    HostFrameToRgb(shown_, rgb_);
    SDL_UpdateTexture(screen_, nullptr, rgb_.data(), static_cast<int>(HostFrame::kWidth * 3));
}

void WindowHost::Draw() {
    if (!visible_) {
        return;
    }
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    // 4:3, as large as the window allows, centred.
    SDL_Rect dst;
    if (outW * kLogicalHeight > outH * kLogicalWidth) {
        dst.h = outH;
        dst.w = outH * kLogicalWidth / kLogicalHeight;
    } else {
        dst.w = outW;
        dst.h = outW * kLogicalHeight / kLogicalWidth;
    }
    dst.x = (outW - dst.w) / 2;
    dst.y = (outH - dst.h) / 2;
    // Sharp pixels first (an integer multiple at least the target size), then one smooth
    // scale down: crisp edges without uneven pixel widths.
    const int w = static_cast<int>(HostFrame::kWidth), h = static_cast<int>(HostFrame::kHeight);
    int factor = std::max((dst.w + w - 1) / w, (dst.h + h - 1) / h);
    factor = std::clamp(factor, 1, 8);
    if (!upscaled_ || upscaledWidth_ != w * factor || upscaledHeight_ != h * factor) {
        if (upscaled_) {
            SDL_DestroyTexture(upscaled_);
        }
        upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      w * factor, h * factor);
        upscaledWidth_ = w * factor;
        upscaledHeight_ = h * factor;
        if (upscaled_) {
            SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (upscaled_ && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
        SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, upscaled_, nullptr, &dst);
    } else {
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, screen_, nullptr, &dst);
    }
    // Over the picture, never in it: the demo's frame stays as the demo drew it.
    if (const float opacity = bar_.Opacity(SteadyClock::now()); opacity > 0.0f) {
        ShowBarView view;
        view.chapters = &MachineChapters();
        view.showMicros = barShowMicros_;
        view.current = MachineChapterAt(barShowMicros_);
        view.lengthMicros = showLengthMicros_;
        view.paused = MachinePaused();
        DrawShowBar(renderer_, dst, view, opacity);
    }
    SDL_RenderPresent(renderer_);
}

void WindowHost::Pace(SteadyClock::duration presentTime) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (visible_ && presentTime >= refresh_ / 2) {
        nextRefresh_ = now;  // the present waited for the retrace: it paced us
        return;
    }
    nextRefresh_ += refresh_;
    if (nextRefresh_ < now) {
        nextRefresh_ = now;
        return;
    }
    std::this_thread::sleep_until(nextRefresh_);
}

}  // namespace

std::unique_ptr<HostPort> CreateWindowHost(const MachineConfig& config, std::string& error) {
    auto host = std::make_unique<WindowHost>(config);
    if (!host->Create(error)) {
        return nullptr;
    }
    return host;
}

void RunWindow(HostPort* windowHost, void (*show)()) {
    static_cast<WindowHost*>(windowHost)->Run(show);
}
