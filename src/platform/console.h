// The text console: standard output carries the PC character set (bytes above 0x7F are written
// as UTF-8), standard error carries the fatal message.
#pragma once
#include <cstddef>

void ConsoleWrite(const char* text);
void ConsoleWriteBytes(const char* bytes, std::size_t count);
void ConsoleWriteError(const char* text);
void ConsoleSetUnbuffered();
