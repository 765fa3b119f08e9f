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
// On a terminal: ends the console's last line when it has no line feed yet, so that what comes
// after it (a line on standard error, the shell's prompt) starts a line of its own. Elsewhere
// nothing: a file or a pipe gets the show's bytes as they are.
void ConsoleEndLine();
// For tests: 1 or 0 says whether standard output counts as a terminal; -1 asks isatty.
void ConsoleSetTerminal(int isTerminal);
