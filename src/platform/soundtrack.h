// The playing module's output, rendered ahead into memory by libxmp and read from a cursor: a
// pre-roll moves the cursor without mixing anything, and any sample already rendered is at
// hand again, so reaching a moment of the music costs a copy, not a re-mix.
#pragma once
#include <xmp.h>

#include <cstddef>
#include <cstdint>

// Takes over a context whose player has just started: from now on only the soundtrack renders
// from it (ahead on a thread of its own where there are threads, else as it is read).
void SoundtrackStart(xmp_context context);
// Stops rendering and forgets every sample; the context is the caller's again.
void SoundtrackStop();
// The next `frames` stereo frames from the cursor, rendered first if they are not yet; the
// cursor moves on. A null `stereo` moves the cursor without copying (nor rendering) anything.
void SoundtrackRead(int16_t* stereo, size_t frames);
// Where the cursor is, in frames since the module started playing; and moving it there.
uint64_t SoundtrackCursor();
void SoundtrackSeek(uint64_t frame);
// Frames rendered so far (for tests and benchmarks).
uint64_t SoundtrackRendered();
