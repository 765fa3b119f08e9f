#pragma once
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/vbe.h"
#include "platform/pc.h"

// A freshly powered PC with the given card and a display that has never been set up.
inline void PowerOnWithCard(const char* profile) {
    ResetDisplay();
    PcPowerOn(profile);
}
