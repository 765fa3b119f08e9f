// The --trace file: one JSON object a line, flushed as it happens. A no-op without --trace.
#pragma once
#include <cstdint>
#include <initializer_list>

struct TraceField {
    enum Kind { kInt, kString, kBool } kind;
    const char* name;
    int64_t number;
    const char* text;
};

inline TraceField TraceInt(const char* name, int64_t value) {
    return {TraceField::kInt, name, value, nullptr};
}
inline TraceField TraceString(const char* name, const char* value) {
    return {TraceField::kString, name, 0, value};
}
inline TraceField TraceBool(const char* name, bool value) {
    return {TraceField::kBool, name, value ? 1 : 0, nullptr};
}

void TraceEvent(const char* event, std::initializer_list<TraceField> fields = {});

// Events from this thread are left out while quiet (a replay's pre-roll after a seek).
void TraceSetQuietHere(bool quiet);

// Opens (truncates) the trace file; false when it cannot be written. TraceClose ends it.
bool TraceOpen(const char* path);
void TraceClose();
