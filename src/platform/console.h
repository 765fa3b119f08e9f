// The text console: standard output carries the PC character set (bytes above 0x7F are written
// as UTF-8), standard error carries the fatal message.
#pragma once
#include <cstddef>
#include <string>

void ConsoleWrite(const char* text);
void ConsoleWriteBytes(const char* bytes, std::size_t count);
void ConsoleWriteError(const char* text);
void ConsoleSetUnbuffered();

// The PC character set as UTF-8 (what ConsoleWriteBytes writes).
std::string ConsoleEncode(const char* bytes, std::size_t count);
// Setting text mode clears the screen: the terminal is cleared when standard output is one.
void ConsoleTextModeReset();
// For tests: 1 or 0 says whether standard output counts as a terminal; -1 asks isatty.
void ConsoleSetTerminal(int isTerminal);
