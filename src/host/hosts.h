// The three hosts, for host_start.cpp and the tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_port.h"
#include "platform/machine_setup.h"

// Real time in an SDL window; RunWindow runs the show on its own thread and the window here.
std::unique_ptr<HostPort> CreateWindowHost(const MachineConfig& config, std::string& error);
[[noreturn]] void RunWindow(HostPort* windowHost, void (*show)());

// Real time without a window: frames are "shown" at 70 Hz (unless unpaced) and only kept.
class HeadlessHost;
std::unique_ptr<HostPort> CreateHeadlessHost(const MachineConfig& config);
// The RGB the headless host would show now (its last taken frame through the DAC).
void HeadlessShownRgb(HostPort* host, std::vector<uint8_t>& rgb);

// Virtual time: every yield is a frame of the show at 70 Hz, and PATH (a directory of PNGs and
// audio.wav, or a .mp4 / .mkv through ffmpeg) gets the frames on screen at the moments of its
// own rate (host/capture_rate.h).
std::unique_ptr<HostPort> CreateCaptureHost(const MachineConfig& config, std::string& error);
