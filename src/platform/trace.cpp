// The --trace file. Events come from the demo thread and from the keyboard interrupt on the host
// thread, so each line is written whole under a lock and flushed at once.
#include "platform/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"

namespace {

std::mutex TraceMutex;
std::FILE* TraceFile = nullptr;
std::string TracePath;
int TraceError = 0;       // errno of the first failed write: the lines before it are whole
uint64_t TraceLines = 0;  // lines written whole

// Names and texts are byte strings from the PC's side; anything outside printable ASCII is
// escaped so every line stays valid JSON.
void AppendJsonString(std::string& out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;
         ++p) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Set on the demo thread while a replay passes over the steps before a seek's moment.
thread_local bool TraceQuiet = false;

}  // namespace

void TraceSetQuietHere(bool quiet) {
    TraceQuiet = quiet;
}

bool TraceOpen(const char* path) {
    std::lock_guard<std::mutex> lock(TraceMutex);
    if (TraceFile) {
        std::fclose(TraceFile);
        TraceFile = nullptr;
    }
    TraceFile = std::fopen(path, "w");
    TracePath = path;
    TraceError = 0;
    TraceLines = 0;
    return TraceFile != nullptr;
}

void TraceClose() {
    std::lock_guard<std::mutex> lock(TraceMutex);
    if (!TraceFile) {
        return;
    }
    errno = 0;
    if (std::fclose(TraceFile) != 0 && TraceError == 0) {
        TraceError = errno != 0 ? errno : EIO;
    }
    TraceFile = nullptr;
    if (TraceError != 0) {
        std::fprintf(stderr,
                     "druml: cannot write the trace file %s: %s; its first %llu lines are kept\n",
                     TracePath.c_str(), std::strerror(TraceError),
                     static_cast<unsigned long long>(TraceLines));
        MarkOutputFailed();
    }
}

void TraceEvent(const char* event, std::initializer_list<TraceField> fields) {
    if (TraceQuiet) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(TraceMutex);
        if (!TraceFile) {
            return;
        }
    }
    // Read the clocks outside the lock: the music clock belongs to the kit.
    const int64_t tick = MachineTicksSincePlay();
    const uint64_t ms = ShowClockMicros() / 1000;
    std::string line = "{";
    if (tick >= 0) {
        line += "\"tick\": " + std::to_string(tick) + ", ";
    }
    line += "\"ms\": " + std::to_string(ms) + ", \"event\": ";
    AppendJsonString(line, event);
    for (const TraceField& field : fields) {
        line += ", ";
        AppendJsonString(line, field.name);
        line += ": ";
        switch (field.kind) {
            case TraceField::kInt:
                line += std::to_string(field.number);
                break;
            case TraceField::kString:
                AppendJsonString(line, field.text);
                break;
            case TraceField::kBool:
                line += field.number ? "true" : "false";
                break;
        }
    }
    line += "}\n";
    std::lock_guard<std::mutex> lock(TraceMutex);
    if (TraceFile && TraceError == 0) {
        // After a failed write nothing more is written: the file keeps its whole lines.
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), TraceFile) != line.size() ||
            std::fflush(TraceFile) != 0) {
            TraceError = errno != 0 ? errno : EIO;
        } else {
            ++TraceLines;
        }
    }
}
