// --frame of druml-tool scene and render: its value, and a scene's animation stepped to it.
#pragma once
#include <cstdint>

struct Scene;

// The highest frame: frames are 16-bit numbers.
constexpr double kToolLastFrame = 65535.0;

// Parses --frame's value; false (with a message naming the tool) for anything but a number
// from 0 to kToolLastFrame (fractions allowed, as the show's frame times have them).
bool ParseToolFrame(const char* text, const char* tool, double& frame);
// Activates the scene and leaves it as UpdateScene at each frame time firstFrame,
// firstFrame + 1, ... below frame and then at frame itself would, as a show drawing one frame
// per animation frame would. Returns the updates it ran: fewer when whole periods of a
// repeating animation were skipped.
uint32_t StepSceneTo(Scene* scene, double frame);
// StepSceneTo without its last update, for a caller that draws the frame (DrawSceneFrame at
// frame): the updates it ran.
uint32_t StepSceneBefore(Scene* scene, double frame);
