// The druml command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    uint32_t jobs = 0;  // --jobs: pieces of a recording at once; 0: one a core
};

enum class DrumlParse { kRun, kHelp, kError };

// Reads argv[1..]; on kError, `error` says what is wrong (without the usage line).
DrumlParse ParseDrumlOptions(int argc, char** argv, DrumlOptions& options, std::string& error);
// The arguments of a parsed command line without --record, --start, --end and --jobs (and
// their values): what every piece of a recording made in pieces is also given.
std::vector<std::string> PieceArguments(int argc, char** argv);
// SECONDS:NAME:down|up, as --key takes it.
bool ParseKeyOption(const std::string& text, ScriptedKey& key);

extern const char kDrumlUsage[];
extern const char kDrumlHelp[];
