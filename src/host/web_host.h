// The browser's host: the simulated PC plugged into a page (canvas, WebAudio, key events).
// Only the WebAssembly build compiles web_host.cpp (and app/web_main.cpp, its main).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/host_port.h"

struct WebHostConfig {
    // Real time with sound (the audio clock drives the show), or, when `holdFrame` is set, the
    // virtual clock of a capture run up to frame `holdFrame` (as numbered in a capture), which
    // then stays on the canvas.
    bool hold = false;
    uint64_t holdFrame = 0;
};

std::unique_ptr<HostPort> CreateWebHost(const WebHostConfig& config);
// The page's clock for MachineUseHostClock: the audio clock once sound runs.
uint64_t WebClockMicros();
// window.druml.state: "playing", "held", "ended", "error" (the page sets the others).
void WebSetPageState(const char* state);
