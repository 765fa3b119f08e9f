/*
 * Translates SDL's physical key positions into set-1 make codes through one stateless function.
 * Runs of keys that both sides number in step are computed or looked up by offset, and the rest go
 * through a switch. Scan code 0 tells the caller that the PC keyboard has no such key. Every code
 * returned is below 0x80, which leaves bit 7 free for set 1's release mark: Escape is 0x01 pressed
 * and 0x81 released.
 */
#include "host/keymap.h"

PcKey PcKeyForScancode(SDL_Scancode scancode) {
    // Letters follow the keyboard's rows, not the alphabet.
    static const uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    };
    // SDL numbers A to Z without gaps, so the offset from A indexes the table: Q is entry 16,
    // which holds 0x10, the first letter of the top row.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return {kLetters[scancode - SDL_SCANCODE_A], false};
    }
    // SDL puts 0 after 9, as the PC's number row does, so one addition covers all ten: 1 gives
    // 0x02 and 0 gives 0x02 + 9 = 0x0B.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return {static_cast<uint8_t>(0x02 + (scancode - SDL_SCANCODE_1)), false};
    }
    // F1 to F10 run from 0x3B to 0x44. The next two codes belong to Num Lock and Scroll Lock, so
    // F11 and F12 cannot continue the run and have cases of their own below.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return {static_cast<uint8_t>(0x3B + (scancode - SDL_SCANCODE_F1)), false};
    }
    switch (scancode) {
        case SDL_SCANCODE_ESCAPE:
            return {0x01, false};
        // A laptop has no keypad: the main row's '-' and '='/'+' stand in for the keypad's
        // minus and plus, the show's volume keys.
        case SDL_SCANCODE_MINUS:
            // The same code as the keypad's minus below, so the simulated PC cannot tell the two
            // keys apart. The main row's own codes, 0x0C and 0x0D, are returned for no key.
            return {0x4A, false};
        case SDL_SCANCODE_EQUALS:
            return {0x4E, false};
        case SDL_SCANCODE_BACKSPACE:
            return {0x0E, false};
        case SDL_SCANCODE_TAB:
            return {0x0F, false};
        case SDL_SCANCODE_LEFTBRACKET:
            return {0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {0x1B, false};
        case SDL_SCANCODE_RETURN:
            return {0x1C, false};
        case SDL_SCANCODE_LCTRL:
            return {0x1D, false};
        case SDL_SCANCODE_SEMICOLON:
            return {0x27, false};
        case SDL_SCANCODE_APOSTROPHE:
            return {0x28, false};
        case SDL_SCANCODE_GRAVE:
            return {0x29, false};
        case SDL_SCANCODE_LSHIFT:
            return {0x2A, false};
        case SDL_SCANCODE_BACKSLASH:
            return {0x2B, false};
        case SDL_SCANCODE_COMMA:
            return {0x33, false};
        case SDL_SCANCODE_PERIOD:
            return {0x34, false};
        case SDL_SCANCODE_SLASH:
            return {0x35, false};
        case SDL_SCANCODE_RSHIFT:
            return {0x36, false};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {0x37, false};
        case SDL_SCANCODE_LALT:
            return {0x38, false};
        case SDL_SCANCODE_SPACE:
            return {0x39, false};
        case SDL_SCANCODE_CAPSLOCK:
            return {0x3A, false};
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return {0x45, false};
        case SDL_SCANCODE_SCROLLLOCK:
            return {0x46, false};
        // The keypad's codes run along its rows with minus and plus at their right ends: 7 8 9
        // minus, 4 5 6 plus, 1 2 3, then 0 and the point, from 0x47 to 0x53.
        case SDL_SCANCODE_KP_7:
            return {0x47, false};
        case SDL_SCANCODE_KP_8:
            return {0x48, false};
        case SDL_SCANCODE_KP_9:
            return {0x49, false};
        case SDL_SCANCODE_KP_MINUS:
            return {0x4A, false};
        case SDL_SCANCODE_KP_4:
            return {0x4B, false};
        case SDL_SCANCODE_KP_5:
            return {0x4C, false};
        case SDL_SCANCODE_KP_6:
            return {0x4D, false};
        case SDL_SCANCODE_KP_PLUS:
            return {0x4E, false};
        case SDL_SCANCODE_KP_1:
            return {0x4F, false};
        case SDL_SCANCODE_KP_2:
            return {0x50, false};
        case SDL_SCANCODE_KP_3:
            return {0x51, false};
        case SDL_SCANCODE_KP_0:
            return {0x52, false};
        case SDL_SCANCODE_KP_PERIOD:
            return {0x53, false};
        // The extra key that ISO keyboards have beside the left Shift.
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {0x56, false};
        case SDL_SCANCODE_F11:
            return {0x57, false};
        case SDL_SCANCODE_F12:
            return {0x58, false};
        // The keys a 101-key keyboard added send the 0xE0 prefix first.
        case SDL_SCANCODE_KP_ENTER:
            // The same scan code as the main Return key; only the prefix flag separates them, so a
            // caller that drops it merges the two.
            return {0x1C, true};
        case SDL_SCANCODE_RCTRL:
            return {0x1D, true};
        case SDL_SCANCODE_KP_DIVIDE:
            return {0x35, true};
        // A real keyboard sends a fake shift, 0xE0 0x2A, ahead of this pair; a PcKey holds one
        // code, so only the pair itself is given.
        case SDL_SCANCODE_PRINTSCREEN:
            return {0x37, true};
        case SDL_SCANCODE_RALT:
            return {0x38, true};
        // The navigation keys reuse the codes of the keypad keys that carry the same legends: Home
        // is 7 (0x47), Up is 8 (0x48), Delete is the point (0x53). A reader that ignores the
        // prefix therefore takes them for the keypad.
        case SDL_SCANCODE_HOME:
            return {0x47, true};
        case SDL_SCANCODE_UP:
            return {0x48, true};
        case SDL_SCANCODE_PAGEUP:
            return {0x49, true};
        case SDL_SCANCODE_LEFT:
            return {0x4B, true};
        case SDL_SCANCODE_RIGHT:
            return {0x4D, true};
        case SDL_SCANCODE_END:
            return {0x4F, true};
        case SDL_SCANCODE_DOWN:
            return {0x50, true};
        case SDL_SCANCODE_PAGEDOWN:
            return {0x51, true};
        case SDL_SCANCODE_INSERT:
            return {0x52, true};
        case SDL_SCANCODE_DELETE:
            return {0x53, true};
        case SDL_SCANCODE_LGUI:
            return {0x5B, true};
        case SDL_SCANCODE_RGUI:
            return {0x5C, true};
        case SDL_SCANCODE_APPLICATION:
            return {0x5D, true};
        // Pause ends up here too: set 1 gives it a longer sequence behind 0xE1, which one code and
        // one flag cannot express.
        default:
            return {0, false};
    }
}
