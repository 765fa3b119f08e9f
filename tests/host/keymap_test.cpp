// The window's keys as the simulated keyboard controller's set-1 scan codes: the main row's
// '-' and '=' as the keypad's volume keys, the transport keys as a PC keyboard sends them.
#include "host/keymap.h"

#include <gtest/gtest.h>

namespace {

TEST(Keymap, HostKeysBecomeSetOneCodes) {
    const struct {
        SDL_Scancode key;
        uint8_t code;
        bool extended;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false},   {SDL_SCANCODE_KP_PLUS, 0x4E, false},
        {SDL_SCANCODE_KP_MINUS, 0x4A, false}, {SDL_SCANCODE_EQUALS, 0x4E, false},
        {SDL_SCANCODE_MINUS, 0x4A, false},    {SDL_SCANCODE_A, 0x1E, false},
        {SDL_SCANCODE_Z, 0x2C, false},        {SDL_SCANCODE_0, 0x0B, false},
        {SDL_SCANCODE_F10, 0x44, false},      {SDL_SCANCODE_F11, 0x57, false},
        {SDL_SCANCODE_KP_ENTER, 0x1C, true},  {SDL_SCANCODE_UP, 0x48, true},
        {SDL_SCANCODE_KP_8, 0x48, false},     {SDL_SCANCODE_RCTRL, 0x1D, true},
        {SDL_SCANCODE_SPACE, 0x39, false},    {SDL_SCANCODE_HOME, 0x47, true},
        {SDL_SCANCODE_LEFT, 0x4B, true},      {SDL_SCANCODE_RIGHT, 0x4D, true},
        {SDL_SCANCODE_PAGEUP, 0x49, true},    {SDL_SCANCODE_PAGEDOWN, 0x51, true},
        {SDL_SCANCODE_AUDIOPLAY, 0, false},
    };
    for (const auto& c : cases) {
        const PcKey key = PcKeyForScancode(c.key);
        EXPECT_EQ(key.scanCode, c.code) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(key.extended, c.extended) << SDL_GetScancodeName(c.key);
    }
}

}  // namespace
