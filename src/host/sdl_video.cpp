#include "host/sdl_video.h"

#include <SDL.h>

#include "host/quiet_stderr.h"

namespace {

bool Started = false;
int Starts = 0;

}  // namespace

bool SdlVideoStart() {
    if (Started) {
        return true;
    }
    // Interrupts are ours in every mode (SDL would turn them into a quit with status 0).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StderrSilencer quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    Started = true;
    ++Starts;
    return true;
}

void SdlVideoStop() {
    if (Started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        Started = false;
    }
}

int SdlVideoStarts() {
    return Starts;
}
