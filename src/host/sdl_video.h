// SDL's video, started once for the process: the display probe starts it and the window goes
// on with that start. Stopping it and starting it again at once, on a display that answers
// slowly, lands SDL on its offscreen driver.
#pragma once

// Starts the video (once; later calls find it started). False with SDL_GetError() set when it
// cannot. The back-ends' probing chatter on standard error is silenced meanwhile.
bool SdlVideoStart();
void SdlVideoStop();
// How many times this process really started SDL's video (for tests).
int SdlVideoStarts();
