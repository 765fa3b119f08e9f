// The transport's shared state. Chapters are written before the show's threads start and only
// read afterwards; the request and the pause flag cross threads as atomics.
#include "platform/show_control.h"

#include <atomic>
#include <utility>

#include "platform/machine.h"

namespace {

std::vector<ShowChapter> Chapters;
std::atomic<bool> Paused{false};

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
    (void)showMicros;
}

void MachineSetPaused(bool paused) {
    Paused.store(paused);
}

bool MachinePaused() {
    return Paused.load();
}

uint64_t MachineShowMicros() {
    return MachineShownFrameMicros();
}
