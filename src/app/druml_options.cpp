#include "app/druml_options.h"

#include <cstdint>
#include <cstring>

// The usage line is also the head of the help: written once.
#define DRUML_USAGE                                                                              \
    "usage: druml [--data DIR] [--window | --fullscreen | --headless] [--scale N]\n"             \
    "             [--record PATH] [--fps N] [--sound auto|sdl|none|wav:FILE] [--card PROFILE]\n" \
    "             [--key SECONDS:NAME:down|up]... [--trace FILE] [--unpaced]\n"                  \
    "             [--start SECONDS] [--end SECONDS] [--help]\n"

const char kDrumlUsage[] = DRUML_USAGE;

const char kDrumlHelp[] = DRUML_USAGE
    "\n"
    "Plays the show. Without a display option: a window when a display can be opened,\n"
    "otherwise a recording to druml-show.mkv (a directory of PNGs when ffmpeg is missing).\n"
    "\n"
    "  --data DIR        directory holding music/, scenes/, textures/ (default: the current\n"
    "                    directory when it holds the show's files, else the built content pack)\n"
    "  --window          play in a window (Alt+Enter toggles fullscreen)\n"
    "  --fullscreen      play fullscreen\n"
    "  --headless        play in real time without a window\n"
    "  --scale N         window size N x (320 x 240), 1 to 16 (default: largest up to 3 that "
    "fits)\n"
    "  --record PATH     record on a virtual clock, as fast as the machine renders: PATH ending\n"
    "                    .mp4 or .mkv is encoded by ffmpeg with the soundtrack, any other PATH\n"
    "                    is a directory receiving 000000.png, 000001.png, ... and audio.wav\n"
    "  --fps N           frames per second of a recording, 1 to 1000 (default 70)\n"
    "  --sound MODE      auto (detect; a menu when nothing is found), sdl, none, or wav:FILE\n"
    "  --card PROFILE    simulated video card: vbe2 (default), vbe1, vga, vortex, no-320x200,\n"
    "                    bad-modeinfo, no-signature\n"
    "  --key S:NAME:E    key event E (down or up) S seconds after the music starts; NAME is\n"
    "                    esc, kp-plus, kp-minus, plus, minus or a scan code such as 0x4E;\n"
    "                    repeatable\n"
    "  --trace FILE      write one JSON object a line for each event of the show\n"
    "  --unpaced         draw as fast as the machine allows, not one frame per refresh\n"
    "  --start SECONDS   play or record from this moment of the show (the part before runs\n"
    "                    unseen and unheard, so the music is where it would be)\n"
    "  --end SECONDS     end the show at this moment, as if it had ended there\n"
    "  --help            print this help and exit\n"
    "\n"
    "While the show runs: keypad + and - change the music volume, Esc cuts the current\n"
    "picture or scene short. Exit status: 0 after the show, 1 after a fatal error (or an\n"
    "output file that could not be finished), 2 for a command line that cannot be used,\n"
    "128 + the signal's number after an interruption (130 for Ctrl+C).\n";

namespace {

// A whole decimal number in [low, high]; nothing else (no sign, no spaces, no suffix).
bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

// SECONDS as a decimal with up to 6 places, exactly in microseconds.
bool ParseSeconds(const std::string& text, uint64_t& micros) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || whole.size() > 7 || fraction.size() > 6 ||
        (dot != std::string::npos && fraction.empty())) {
        return false;
    }
    uint64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t part = 0;
    for (size_t i = 0; i < 6; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') {
            return false;
        }
        part = part * 10 + static_cast<uint64_t>(c - '0');
    }
    micros = value * 1000000 + part;
    return true;
}

bool ParseKeyName(const std::string& name, uint8_t& scanCode) {
    static const struct {
        const char* name;
        uint8_t code;
    } kNames[] = {
        {"esc", 0x01}, {"kp-plus", 0x4E}, {"kp-minus", 0x4A}, {"plus", 0x0D}, {"minus", 0x0C}};
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            scanCode = entry.code;
            return true;
        }
    }
    // A make code in hex; break codes are the :up events.
    if (name.size() < 3 || name.size() > 4 || name[0] != '0' ||
        (name[1] != 'x' && name[1] != 'X')) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        const char c = name[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + digit;
    }
    if (v < 0x01 || v > 0x7F) {
        return false;
    }
    scanCode = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

bool ParseKeyOption(const std::string& text, ScriptedKey& key) {
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    if (first == std::string::npos || first == last) {
        return false;
    }
    const std::string edge = text.substr(last + 1);
    ScriptedKey parsed{};
    if (!ParseSeconds(text.substr(0, first), parsed.micros) ||
        !ParseKeyName(text.substr(first + 1, last - first - 1), parsed.scanCode)) {
        return false;
    }
    if (edge == "down") {
        parsed.down = true;
    } else if (edge != "up") {
        return false;
    }
    parsed.extended = false;
    key = parsed;
    return true;
}

DrumlParse ParseDrumlOptions(int argc, char** argv, DrumlOptions& options, std::string& error) {
    options = DrumlOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        }
        static const char* const kFlags[] = {"--window", "--fullscreen", "--headless", "--unpaced",
                                             "--help"};
        static const char* const kValued[] = {"--data", "--scale", "--record", "--fps",   "--sound",
                                              "--card", "--key",   "--trace",  "--start", "--end"};
        bool isFlag = false, isValued = false;
        for (const char* f : kFlags) {
            isFlag = isFlag || arg == f;
        }
        for (const char* v : kValued) {
            isValued = isValued || arg == v;
        }
        if (!isFlag && !isValued) {
            error = "unknown option " + std::string(argv[i]);
            return DrumlParse::kError;
        }
        if (isFlag && hasValue) {
            error = arg + " takes no value";
            return DrumlParse::kError;
        }
        if (isValued && !hasValue) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return DrumlParse::kError;
            }
            value = argv[++i];
        }
        auto chooseDisplay = [&](MachineMode mode) {
            if (options.displayGiven) {
                error = "choose one of --window, --fullscreen, --headless and --record";
                return false;
            }
            options.displayGiven = true;
            options.machine.mode = mode;
            return true;
        };
        if (arg == "--help") {
            return DrumlParse::kHelp;
        } else if (arg == "--window") {
            if (!chooseDisplay(MachineMode::kWindow)) {
                return DrumlParse::kError;
            }
        } else if (arg == "--fullscreen") {
            if (!chooseDisplay(MachineMode::kFullscreen)) {
                return DrumlParse::kError;
            }
        } else if (arg == "--headless") {
            if (!chooseDisplay(MachineMode::kHeadless)) {
                return DrumlParse::kError;
            }
        } else if (arg == "--unpaced") {
            options.machine.unpaced = true;
        } else if (arg == "--data") {
            if (value.empty()) {
                error = "--data needs a directory";
                return DrumlParse::kError;
            }
            options.dataDir = value;
        } else if (arg == "--scale") {
            if (!ParseWhole(value, 1, 16, options.machine.scale)) {
                error = "--scale takes a whole number from 1 to 16, not '" + value + "'";
                return DrumlParse::kError;
            }
        } else if (arg == "--record") {
            if (value.empty()) {
                error = "--record needs a path";
                return DrumlParse::kError;
            }
            if (!chooseDisplay(MachineMode::kRecord)) {
                return DrumlParse::kError;
            }
            options.machine.recordPath = value;
        } else if (arg == "--fps") {
            if (!ParseWhole(value, 1, 1000, options.machine.fps)) {
                error = "--fps takes a whole number from 1 to 1000, not '" + value + "'";
                return DrumlParse::kError;
            }
        } else if (arg == "--sound") {
            const bool wav = value.rfind("wav:", 0) == 0;
            if (!(value == "auto" || value == "sdl" || value == "none" ||
                  (wav && value.size() > 4))) {
                error = "--sound takes auto, sdl, none or wav:FILE, not '" + value + "'";
                return DrumlParse::kError;
            }
            options.sound = value;
        } else if (arg == "--card") {
            if (value.empty()) {
                error = "--card needs a profile name";
                return DrumlParse::kError;
            }
            options.card = value;
        } else if (arg == "--key") {
            ScriptedKey key;
            if (!ParseKeyOption(value, key)) {
                error =
                    "--key takes SECONDS:NAME:down|up (NAME: esc, kp-plus, kp-minus, plus, "
                    "minus or a scan code such as 0x4E), not '" +
                    value + "'";
                return DrumlParse::kError;
            }
            options.machine.keys.push_back(key);
        } else if (arg == "--trace") {
            if (value.empty()) {
                error = "--trace needs a file";
                return DrumlParse::kError;
            }
            options.machine.traceFile = value;
        } else if (arg == "--start" || arg == "--end") {
            uint64_t micros = 0;
            if (!ParseSeconds(value, micros) || (arg == "--end" && micros == 0)) {
                error = arg + " takes a time in seconds such as 34 or 12.5, not '" + value + "'";
                return DrumlParse::kError;
            }
            (arg == "--start" ? options.machine.startMicros : options.machine.endMicros) = micros;
        }
    }
    const MachineConfig& m = options.machine;
    if (m.endMicros > 0 && m.endMicros <= m.startMicros) {
        error = "--end must come after --start";
        return DrumlParse::kError;
    }
    return DrumlParse::kRun;
}
