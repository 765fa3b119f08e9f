// The druml command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine_setup.h"

struct DrumlOptions {
    std::string dataDir;        // empty: find the show's files
    bool displayGiven = false;  // --window, --fullscreen, --headless or --record
    MachineConfig machine;
    std::string sound = "auto";
    std::string card = "vbe2";
    // --start / --end SECONDS, in microseconds; unset: the show's own start and end. When both
    // are set, end is later than start.
    std::optional<uint64_t> startMicros;
    std::optional<uint64_t> endMicros;
};

enum class DrumlParse { kRun, kHelp, kError };

// Reads argv[1..]; on kError, `error` says what is wrong (without the usage line).
DrumlParse ParseDrumlOptions(int argc, char** argv, DrumlOptions& options, std::string& error);
// SECONDS:NAME:down|up, as --key takes it.
bool ParseKeyOption(const std::string& text, ScriptedKey& key);

extern const char kDrumlUsage[];
extern const char kDrumlHelp[];
