// The show's transport as a host sees it: where the show is, its chapters, pause and seek.
// Hosts call these from any thread; the machine acts on them at the demo's yield points, so a
// recording (which has no such keys) never sees them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One part of the running order as a chapter of the show's timeline.
struct ShowChapter {
    std::string name;
    uint64_t startMicros = 0;  // show-clock time since start-up at which the part begins
};

// Set once before the show starts, by the program that knows the running order.
void MachineSetChapters(std::vector<ShowChapter> chapters);
const std::vector<ShowChapter>& MachineChapters();
// The chapter playing at `showMicros` (the last one that began at or before it), or -1.
int MachineChapterAt(uint64_t showMicros);

// Asks the show to go on from `showMicros` (the clock of --start and ?at=), exactly as a
// recording from there would; acted on at the demo's next yield.
void MachineSeek(uint64_t showMicros);
// Pause holds the picture and silences the music; resume goes on from the same moment.
void MachineSetPaused(bool paused);
bool MachinePaused();
// The show-clock moment of the newest frame the demo has presented.
uint64_t MachineShowMicros();
// How long the show lasts on that clock (seeks stop at its last frame); 0: not known.
void MachineSetShowLength(uint64_t micros);
uint64_t MachineShowLength();
