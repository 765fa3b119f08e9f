// The running order as data: every step from the music's start to the end, what it shows, for
// how long, what it does to the screen and the tick counter first, and the part of the show it
// begins. RunShow is these steps written out one after the other (a test holds its trace to
// this table); the show's length, the files a data directory must hold, the soundtrack's cues
// and the chapters of the show's timeline are derived from it. Nothing here depends on the
// rest of Druml, so the content generator can read it too.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

enum RunningOrderKind : uint8_t {
    ORDER_PICTURE,   // decoded onto the screen with its palette, then held
    ORDER_BACKDROP,  // decoded into the backdrop, palette untouched, not held
    ORDER_SCENE,     // drawn frame by frame until its tick budget is spent
};

struct RunningOrderStep {
    uint8_t step;  // its number in the running order
    RunningOrderKind kind;
    const char* file;
    uint32_t seconds;   // how long it is held, or the scene's budget (x TicksPerSecond ticks)
    bool clearScreen;   // the screen is cleared first
    bool resetCounter;  // TickCounter is set to 0 before the picture is loaded
    bool overBackdrop;  // a scene drawn over the backdrop rather than into a cleared frame
    const char* part;   // the part of the show this step begins; nullptr: it goes on with the last
};

inline constexpr char kMusicFile[] = "music\\try6.s3m";
// Shown before the music starts, while the scenes load.
inline constexpr char kPictureBadgrobb[] = "textures\\badgrobb.gif";

inline constexpr RunningOrderStep kRunningOrder[] = {
    {7, ORDER_PICTURE, "textures\\log.gif", 7, false, false, false, "Title"},
    {8, ORDER_PICTURE, "textures\\open.gif", 7, true, false, false, nullptr},
    {9, ORDER_BACKDROP, "textures\\credits.gif", 0, false, false, false, nullptr},
    {10, ORDER_SCENE, "scenes\\cred.3ds", 20, false, false, true, "Credits"},
    {11, ORDER_SCENE, "scenes\\bah.3ds", 28, false, false, false, "Garden"},
    {12, ORDER_PICTURE, "textures\\grobb3.gif", 7, true, true, false, "First interlude"},
    {13, ORDER_SCENE, "scenes\\bah2.3ds", 30, false, false, false, "Tunnel"},
    {14, ORDER_PICTURE, "textures\\grobb1.gif", 7, true, true, false, "Second interlude"},
    {15, ORDER_SCENE, "scenes\\dog.3ds", 8, false, false, false, "Meadow"},
    {16, ORDER_SCENE, "scenes\\bird.3ds", 8, true, false, false, "Sea"},
    {17, ORDER_PICTURE, "textures\\grobb2.gif", 5, true, true, false, "Ending"},
    {18, ORDER_PICTURE, "textures\\killer.gif", 10, false, true, false, "Farewell"},
};
inline constexpr size_t kRunningOrderSteps = std::size(kRunningOrder);

inline constexpr size_t CountOfKind(RunningOrderKind kind) {
    size_t count = 0;
    for (const RunningOrderStep& s : kRunningOrder) {
        count += s.kind == kind;
    }
    return count;
}

inline constexpr size_t CountOfParts() {
    size_t count = 0;
    for (const RunningOrderStep& s : kRunningOrder) {
        count += s.part != nullptr;
    }
    return count;
}

// How long the running order lasts on the show clock, from the music's start (loading and the
// untimed steps take no show-clock time on the virtual clock).
inline constexpr uint32_t RunningOrderSeconds() {
    uint32_t seconds = 0;
    for (const RunningOrderStep& s : kRunningOrder) {
        seconds += s.seconds;
    }
    return seconds;
}

// The seconds after the music's start at which step `index` of the table begins.
inline constexpr uint32_t StepStartSeconds(size_t index) {
    uint32_t seconds = 0;
    for (size_t i = 0; i < index; ++i) {
        seconds += kRunningOrder[i].seconds;
    }
    return seconds;
}

// The five scenes, in the order they are loaded and played.
inline constexpr std::array<const char*, CountOfKind(ORDER_SCENE)> kSceneFiles = [] {
    std::array<const char*, CountOfKind(ORDER_SCENE)> files{};
    size_t n = 0;
    for (const RunningOrderStep& s : kRunningOrder) {
        if (s.kind == ORDER_SCENE) {
            files[n++] = s.file;
        }
    }
    return files;
}();

// A part of the show: its name and the seconds after the music's start at which it begins.
struct RunningOrderPart {
    const char* name;
    uint32_t startSeconds;
    uint32_t endSeconds;
};

inline constexpr std::array<RunningOrderPart, CountOfParts()> kShowParts = [] {
    std::array<RunningOrderPart, CountOfParts()> parts{};
    size_t n = 0;
    for (size_t i = 0; i < kRunningOrderSteps; ++i) {
        if (kRunningOrder[i].part != nullptr) {
            if (n > 0) {
                parts[n - 1].endSeconds = StepStartSeconds(i);
            }
            parts[n++] = {kRunningOrder[i].part, StepStartSeconds(i), 0};
        }
    }
    parts[n - 1].endSeconds = RunningOrderSeconds();
    return parts;
}();
