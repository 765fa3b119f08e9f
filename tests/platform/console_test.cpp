// The PC character set reaches the terminal as UTF-8; text mode clears only a real terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/pc.h"

TEST(Console, EncodesThePcCharacterSet) {
    const struct {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {'A', "A"},
        {'\n', "\n"},
        {0x80, "\xC3\x87"},      // C cedilla
        {0xB0, "\xE2\x96\x91"},  // light shade
        {0xE1, "\xC3\x9F"},      // sharp s
        {0xFE, "\xE2\x96\xA0"},  // the small filled square of the start-up log
        {0xFF, "\xC2\xA0"},      // no-break space
    };
    for (const auto& c : cases) {
        const char byte = static_cast<char>(c.byte);
        EXPECT_EQ(ConsoleEncode(&byte, 1), c.utf8) << static_cast<int>(c.byte);
    }
    // Every upper-half byte becomes one well-formed two- or three-byte sequence.
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        const std::string s = ConsoleEncode(&byte, 1);
        ASSERT_TRUE(s.size() == 2 || s.size() == 3) << b;
        EXPECT_EQ(static_cast<unsigned char>(s[0]) >> 6, 3u) << b;
    }
}

TEST(Console, TextModeClearsOnlyATerminal) {
    PcPowerOn("vbe2");
    for (int terminal : {1, 0}) {
        ConsoleSetTerminal(terminal);
        testing::internal::CaptureStdout();
        RealModeRegisters regs{};
        regs.eax = 0x0003;
        BiosVideoInterrupt(regs);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), terminal ? "\x1b[H\x1b[2J" : "");
    }
    ConsoleSetTerminal(-1);
}
