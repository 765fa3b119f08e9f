/*
 * Turns text in the PC's 8-bit character set into UTF-8 and writes it to stdout. Each stdout write
 * records whether its last character left a line unfinished, and ConsoleEndLine uses that record
 * to close the line once. Screen clearing and line closing happen only when stdout counts as a
 * terminal, so redirected output gets neither escape codes nor an extra line feed.
 */
#include "platform/console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc_internal.h"

namespace {

// The upper half of the PC's text-mode character set, as Unicode code points.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Covers two- and three-byte forms only, so `code` must lie in 0x80 to 0xFFFF, as every table
// entry does. 0x00E9 becomes C3 A9 and 0x2588 becomes E2 96 88.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Negative asks isatty on every call; 0 forces "not a terminal" and a positive value forces
// "terminal".
int TerminalOverride = -1;
// The console's last line has no line feed yet (its lines start with one). Written by the
// demo thread, read by whichever thread ends the run.
std::atomic<bool> LineOpen{false};

bool OutputIsTerminal() {
    return TerminalOverride >= 0 ? TerminalOverride != 0 : isatty(fileno(stdout)) != 0;
}

}  // namespace

std::string ConsoleEncode(const char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Plain char may be signed; without the cast, byte 0x82 could turn negative and pass as
        // ASCII instead of picking entry 2, 0x00E9.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            AppendUtf8(out, kUpperHalf[byte - 0x80]);
        }
    }
    return out;
}

void ConsoleWriteBytes(const char* bytes, std::size_t count) {
    const std::string text = ConsoleEncode(bytes, count);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // An empty write leaves the line state as it was, and back() needs at least one character.
    if (!text.empty()) {
        LineOpen.store(text.back() != '\n');
    }
}

void ConsoleWrite(const char* text) {
    ConsoleWriteBytes(text, std::strlen(text));
}

// Bytes go out unconverted, and LineOpen follows stdout alone.
void ConsoleWriteError(const char* text) {
    std::fputs(text, stderr);
}

void ConsoleSetUnbuffered() {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void ConsoleSetTerminal(int isTerminal) {
    TerminalOverride = isTerminal;
}

void ConsoleTextModeReset() {
    if (OutputIsTerminal()) {
        std::fputs("\x1b[H\x1b[2J", stdout);
        std::fflush(stdout);
        LineOpen.store(false);  // the cursor is at the top left
    }
}

void ConsoleEndLine() {
    // The exchange comes first, so the flag is cleared even when stdout is no terminal, and of
    // several threads calling at once only one writes the line feed.
    if (LineOpen.exchange(false) && OutputIsTerminal()) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
