// The transport's shared state. Chapters are written before the show's threads start and only
// read afterwards; the request and the pause flag cross threads as atomics. The machine acts
// on them at the demo's yields (machine_transport.cpp).
#include "platform/show_control.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/machine_setup.h"

namespace {

std::vector<ShowChapter> Chapters;
std::atomic<bool> Paused{false};
std::atomic<int64_t> SeekAsked{-1};  // -1: none
std::atomic<uint64_t> ShowLength{0};

}  // namespace

void MachineSetChapters(std::vector<ShowChapter> chapters) {
    Chapters = std::move(chapters);
}

const std::vector<ShowChapter>& MachineChapters() {
    return Chapters;
}

int MachineChapterAt(uint64_t showMicros) {
    int found = -1;
    for (size_t i = 0; i < Chapters.size() && Chapters[i].startMicros <= showMicros; ++i) {
        found = static_cast<int>(i);
    }
    return found;
}

void MachineSeek(uint64_t showMicros) {
    const uint64_t length = ShowLength.load();
    const uint64_t frame = (1000000 + MachineVirtualFps() - 1) / MachineVirtualFps();
    if (length > frame) {
        showMicros = std::min(showMicros, length - frame);  // the last frame, not past the end
    }
    SeekAsked.store(static_cast<int64_t>(std::min<uint64_t>(showMicros, INT64_MAX)));
}

int64_t ShowControlPendingSeek() {
    return SeekAsked.load();
}

int64_t ShowControlTakeSeek() {
    return SeekAsked.exchange(-1);
}

void MachineSetPaused(bool paused) {
    Paused.store(paused);
}

bool MachinePaused() {
    return Paused.load();
}

uint64_t MachineShowMicros() {
    const uint64_t shown = MachineShownFrameMicros();
    const uint64_t origin = TransportOrigin();
    return shown > origin ? shown - origin : 0;
}

void MachineSetShowLength(uint64_t micros) {
    ShowLength.store(micros);
}

uint64_t MachineShowLength() {
    return ShowLength.load();
}
