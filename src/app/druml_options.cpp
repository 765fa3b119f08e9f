/*
 * Turns the argument list into a DrumlOptions value, or into a message saying why it cannot be
 * used. ParseDrumlOptions splits an argument into name and value, looks the name up in
 * kDrumlOptions and calls that row's apply function, which checks the text and stores it.
 * PieceArguments walks the same list with the same table, so the two must agree on how
 * --name=VALUE is split and on which options consume the next argument. The order of --start and
 * --end is checked once the loop is over, since they may come either way round. Whether the card
 * profile exists and whether the start lies within the show is left to main.
 */
#include "app/druml_options.h"

#include <cstdint>
#include <optional>

#include "host/capture_rate.h"

// The usage line is also the head of the help: written once.
#define DRUML_USAGE                                                                              \
    "usage: druml [--data DIR] [--window | --fullscreen | --headless] [--scale N]\n"             \
    "             [--record PATH] [--fps N] [--sound auto|sdl|none|wav:FILE] [--card PROFILE]\n" \
    "             [--key SECONDS:NAME:down|up]... [--trace FILE] [--unpaced]\n"                  \
    "             [--start SECONDS] [--end SECONDS] [--jobs N] [--help]\n"

const char kDrumlUsage[] = DRUML_USAGE;

// The help and the --fps error message spell out 1 and 240 as text, while the check uses the
// constants. Changing either constant stops the build here until both texts are brought into line.
static_assert(kCaptureFpsMin == 1 && kCaptureFpsMax == 240, "--fps's help and message say so");

const char kDrumlHelp[] = DRUML_USAGE
    "\n"
    "Plays the show. Without a display option: a window when a display can be opened,\n"
    "otherwise a recording to druml-show.mkv (a directory of PNGs when ffmpeg is missing).\n"
    "\n"
    "  --data DIR        directory holding music/, scenes/, textures/ (default: the current\n"
    "                    directory when it holds all three, else the built content pack)\n"
    "  --window          play in a window (Alt+Enter toggles fullscreen)\n"
    "  --fullscreen      play fullscreen\n"
    "  --headless        play in real time without a window\n"
    "  --scale N         window size N x (320 x 240), 1 to 16, reduced to what fits the\n"
    "                    screen (default: the largest up to 3 that fits)\n"
    "  --record PATH     record on a virtual clock, as fast as the machine renders: PATH ending\n"
    "                    .mp4 or .mkv is encoded by ffmpeg with the soundtrack; any other PATH\n"
    "                    (not ending in another video, picture or sound format) is a directory\n"
    "                    receiving 000000.png, 000001.png, ... and audio.wav, new or empty or\n"
    "                    an earlier recording of Druml's\n"
    "  --fps N           frames per second of a recording, 1 to 240 (default 70, the show's\n"
    "                    own rate); each frame is the show's frame on screen at its moment,\n"
    "                    the sound is the same (--fps 60 for sites that want 60 fps)\n"
    "  --sound MODE      auto (detect; when nothing is found, a menu on a terminal, else\n"
    "                    silence), sdl, none, or wav:FILE\n"
    "  --card PROFILE    simulated video card: vbe2 (default), vbe1, vga, vortex, no-320x200,\n"
    "                    bad-modeinfo, no-signature\n"
    "  --key S:NAME:E    key event E (down or up) S seconds after the music starts; NAME is\n"
    "                    esc, kp-plus, kp-minus, plus, minus, space, left, right, pgup, pgdn,\n"
    "                    home or a scan code such as 0x4E; repeatable\n"
    "  --trace FILE      write one JSON object a line for each event of the show\n"
    "  --unpaced         draw as fast as the machine allows, not one frame per refresh\n"
    "  --start SECONDS   play or record from this moment of the show (the part before runs\n"
    "                    unseen and unheard, so the music is where it would be)\n"
    "  --end SECONDS     end the show at this moment, as if it had ended there\n"
    "  --jobs N          record a directory in N pieces at once, 1 to 256 (default: one a\n"
    "                    core; 1: in one piece), joined into the same files; an .mkv or .mp4,\n"
    "                    a --trace, --key or --sound wav: recording is made in one piece\n"
    "  --help            print this help and exit\n"
    "\n"
    "While the show runs: keypad + and - change the music volume, Esc cuts the current\n"
    "picture or scene short, Alt+Enter toggles fullscreen; Space pauses and resumes, Left and\n"
    "Right go 5 s back and forth, Page Up and Page Down to the previous and next part, Home\n"
    "to the start (not in a recording). Exit status: 0 after the show (also when its window\n"
    "was closed), 1 after a fatal error, 2 for a command line that cannot be used, 128 + N\n"
    "after signal N.\n";

namespace {

// A whole decimal number in [low, high]; nothing else (no sign, no spaces, no suffix).
bool ParseWhole(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
    // Nine digits is the cap because 999999999 still fits in 32 bits, so the sum below cannot
    // wrap. Leading zeros count towards the nine.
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
    // Written only once every check has passed, so a refused text leaves the caller's field as it
    // was.
    value = v;
    return true;
}

// SECONDS as a decimal with up to 6 places, exactly in microseconds.
bool ParseSeconds(const std::string& text, uint64_t& micros) {
    const size_t dot = text.find('.');
    // Without a dot, substr takes a length of npos and yields the whole text.
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Either side of the dot may carry the number alone, but a dot must have digits after it: "12"
    // and ".5" pass, while "", "." and "12." do not. Seven whole digits keep the result below
    // 10^13 microseconds, far inside 64 bits.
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
    // Always runs six places, filling missing ones with zeros, so the digits come out directly as
    // microseconds without floating point. For "12.5" the part becomes 500000 and the result
    // 12500000.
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

// Tries the fixed names first, in lower case only, then a hex code of one or two digits. A hex
// code is always sent without the prefix, so 0x4B is not the same key as "left", which has the
// same code with extended set.
bool ParseKeyName(const std::string& name, uint8_t& scanCode, bool& extended) {
    static const struct {
        const char* name;
        uint8_t code;
        bool extended;  // sent behind the 0xE0 prefix
    } kNames[] = {{"esc", 0x01, false},  {"kp-plus", 0x4E, false}, {"kp-minus", 0x4A, false},
                  {"plus", 0x0D, false}, {"minus", 0x0C, false},   {"space", 0x39, false},
                  {"left", 0x4B, true},  {"right", 0x4D, true},    {"pgup", 0x49, true},
                  {"pgdn", 0x51, true},  {"home", 0x47, true}};
    extended = false;
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            scanCode = entry.code;
            extended = entry.extended;
            return true;
        }
    }
    // A make code in hex; break codes are the :up events.
    if (name.size() < 3 || name.size() > 4 || name[0] != '0' ||
        (name[1] != 'x' && name[1] != 'X')) {
        return false;
    }
    // At most two digits get here, so v stays within 0xFF. For "0x4E" it goes from 4 to 4 * 16 +
    // 14 = 78.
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
    // Zero is no key, and values from 0x80 up have the bit that marks a release, which the event's
    // down flag expresses instead.
    if (v < 0x01 || v > 0x7F) {
        return false;
    }
    scanCode = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

// Cuts at the first and the last colon: "12.5:esc:down" gives 12500000 microseconds, code 0x01 and
// down set. Further colons end up in the middle part, which then matches no key name. The caller's
// key is assigned only when all three parts are good.
bool ParseKeyOption(const std::string& text, ScriptedKey& key) {
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    if (first == std::string::npos || first == last) {
        return false;
    }
    const std::string edge = text.substr(last + 1);
    // Zeroed at the start, so "up" needs no assignment below: down is already false.
    ScriptedKey parsed{};
    if (!ParseSeconds(text.substr(0, first), parsed.micros) ||
        !ParseKeyName(text.substr(first + 1, last - first - 1), parsed.scanCode, parsed.extended)) {
        return false;
    }
    if (edge == "down") {
        parsed.down = true;
    } else if (edge != "up") {
        return false;
    }
    key = parsed;
    return true;
}

namespace {

// One row per option: its name, whether it takes a value, and what it does with it (false with
// `error` set for a value it cannot use). --help has no action: it stops the parse.
using ApplyOption = bool (*)(const std::string& value, DrumlOptions& options, std::string& error);
// The apply function receives an empty string when the option takes no value. A null apply ends
// the parse, so it must be tested before the call.
struct DrumlOption {
    const char* name;
    bool takesValue;
    ApplyOption apply;
};

// Shared by the four display options, so a second one is refused even if it repeats the first. The
// displayGiven flag also tells main that the mode was chosen and must not be replaced by an
// automatic recording.
bool ChooseDisplay(MachineMode mode, DrumlOptions& options, std::string& error) {
    if (options.displayGiven) {
        error = "choose one of --window, --fullscreen, --headless and --record";
        return false;
    }
    options.displayGiven = true;
    options.machine.mode = mode;
    return true;
}

// An empty value can arrive as --data= or as an empty quoted argument. Some callers store the
// value before asking; that does no harm because the failure ends the parse.
bool NotEmpty(const char* option, const char* what, const std::string& value, std::string& error) {
    if (value.empty()) {
        error = std::string(option) + " needs " + what;
        return false;
    }
    return true;
}

// The optional keeps "not given" apart from a given 0. It is set only after the text has parsed.
bool ShowSeconds(const char* option, const std::string& value, std::optional<uint64_t>& micros,
                 std::string& error) {
    uint64_t parsed = 0;
    if (!ParseSeconds(value, parsed)) {
        error = std::string(option) + " takes a number of seconds such as 12 or 12.5, not '" +
                value + "'";
        return false;
    }
    micros = parsed;
    return true;
}

// The takesValue column steers both ParseDrumlOptions and PieceArguments: with a wrong entry, a
// value would be read as the next option. Names must be unique, since the lookup goes on to the
// end and keeps the last match.
const DrumlOption kDrumlOptions[] = {
    {"--data", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         o.dataDir = v;
         return NotEmpty("--data", "a directory", v, e);
     }},
    {"--window", false,
     [](const std::string&, DrumlOptions& o, std::string& e) {
         return ChooseDisplay(MachineMode::kWindow, o, e);
     }},
    {"--fullscreen", false,
     [](const std::string&, DrumlOptions& o, std::string& e) {
         return ChooseDisplay(MachineMode::kFullscreen, o, e);
     }},
    {"--headless", false,
     [](const std::string&, DrumlOptions& o, std::string& e) {
         return ChooseDisplay(MachineMode::kHeadless, o, e);
     }},
    {"--scale", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         if (!ParseWhole(v, 1, 16, o.machine.scale)) {
             e = "--scale takes a whole number from 1 to 16, not '" + v + "'";
             return false;
         }
         return true;
     }},
    {"--record", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         o.machine.recordPath = v;
         // The path is checked first, so an empty one is reported as such even when another
         // display option came before.
         return NotEmpty("--record", "a path", v, e) && ChooseDisplay(MachineMode::kRecord, o, e);
     }},
    {"--fps", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         // The lower limit of 1 leaves 0 to mean "not given", which main turns into 70 for a
         // recording in pieces.
         if (!ParseWhole(v, kCaptureFpsMin, kCaptureFpsMax, o.machine.fps)) {
             e = "--fps takes a whole number from 1 to 240, not '" + v + "'";
             return false;
         }
         return true;
     }},
    {"--start", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         return ShowSeconds("--start", v, o.startMicros, e);
     }},
    {"--end", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         return ShowSeconds("--end", v, o.endMicros, e);
     }},
    {"--jobs", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         // Parsed into a local and then stored. As 0 is refused, a jobs field of 0 still means
         // that main picks the number from the cores.
         uint32_t jobs = 0;
         if (!ParseWhole(v, 1, 256, jobs)) {
             e = "--jobs takes a whole number from 1 to 256, not '" + v + "'";
             return false;
         }
         o.jobs = jobs;
         return true;
     }},
    {"--sound", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         // rfind with position 0 is a prefix test. The length check demands a file name, so a bare
         // "wav:" is refused; main later cuts off the same four characters to get the name.
         const bool wav = v.rfind("wav:", 0) == 0 && v.size() > 4;
         if (!(v == "auto" || v == "sdl" || v == "none" || wav)) {
             e = "--sound takes auto, sdl, none or wav:FILE, not '" + v + "'";
             return false;
         }
         o.sound = v;
         return true;
     }},
    {"--card", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         o.card = v;
         return NotEmpty("--card", "a profile name", v, e);
     }},
    {"--key", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         ScriptedKey key;
         if (!ParseKeyOption(v, key)) {
             e = "--key takes SECONDS:NAME:down|up (NAME: esc, kp-plus, kp-minus, plus, minus, "
                 "space, left, right, pgup, pgdn, home or a scan code such as 0x4E), not '" +
                 v + "'";
             return false;
         }
         // Repeats add up here, in command-line order and not sorted by time, whereas a repeated
         // --fps or --sound replaces the earlier value.
         o.machine.keys.push_back(key);
         return true;
     }},
    {"--trace", true,
     [](const std::string& v, DrumlOptions& o, std::string& e) {
         o.machine.traceFile = v;
         return NotEmpty("--trace", "a file", v, e);
     }},
    {"--unpaced", false,
     [](const std::string&, DrumlOptions& o, std::string&) {
         o.machine.unpaced = true;
         return true;
     }},
    {"--help", false, nullptr},
};

}  // namespace

// Expects arguments that ParseDrumlOptions has already accepted, and so reports no errors. From
// "druml --record out --fps 60 --jobs=4" it returns "--fps" and "60". The dropped options describe
// the whole recording; main hands the path, range and job count over in CapturePieces.
std::vector<std::string> PieceArguments(int argc, char** argv) {
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const size_t eq = name.rfind("--", 0) == 0 ? name.find('=') : std::string::npos;
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            // Only the copy used for comparison is shortened; the argument is kept below with its
            // "=VALUE" still attached.
            name.resize(eq);
        }
        bool takesValue = false;
        for (const DrumlOption& row : kDrumlOptions) {
            takesValue = takesValue || (name == row.name && row.takesValue);
        }
        const bool dropped =
            name == "--record" || name == "--start" || name == "--end" || name == "--jobs";
        if (!dropped) {
            kept.push_back(argv[i]);
        }
        // The value is stepped over together with its option, kept or dropped. Otherwise a value
        // that looks like an option, as in "--data --jobs", would be judged as one.
        if (takesValue && !inlineValue && i + 1 < argc) {
            ++i;
            if (!dropped) {
                kept.push_back(argv[i]);
            }
        }
    }
    return kept;
}

// Options take effect from left to right, so after an error the structure may be partly filled and
// should not be used. --help wins as soon as it is reached: what stands before it must be valid,
// and what follows is not read.
DrumlParse ParseDrumlOptions(int argc, char** argv, DrumlOptions& options, std::string& error) {
    options = DrumlOptions{};
    for (int i = 1; i < argc; ++i) {
        // --name VALUE or --name=VALUE.
        std::string name = argv[i];
        std::string value;
        bool inlineValue = false;
        if (name.rfind("--", 0) == 0) {
            // The first equals sign splits, so a value may contain more of them: "--trace=a=b"
            // gives the value "a=b". inlineValue is needed because "--trace=" has a value too, an
            // empty one.
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                inlineValue = true;
            }
        }
        const DrumlOption* option = nullptr;
        for (const DrumlOption& row : kDrumlOptions) {
            if (name == row.name) {
                option = &row;
            }
        }
        if (option == nullptr) {
            error = "unknown option " + std::string(argv[i]);
            return DrumlParse::kError;
        }
        // Tested before the null apply, so "--help=x" is an error and not a request for help.
        if (!option->takesValue && inlineValue) {
            error = name + " takes no value";
            return DrumlParse::kError;
        }
        if (option->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return DrumlParse::kError;
            }
            // The next argument is taken whatever it looks like, so "--data --help" names a
            // directory called "--help".
            value = argv[++i];
        }
        if (option->apply == nullptr) {
            return DrumlParse::kHelp;
        }
        if (!option->apply(value, options, error)) {
            return DrumlParse::kError;
        }
    }
    // Equal times are refused as well, since the range would be empty: "--start 10 --end 10"
    // fails, and so does "--end 0" without a start.
    if (options.endMicros && *options.endMicros <= options.startMicros.value_or(0)) {
        error = "--end must be later than --start (0 when not given)";
        return DrumlParse::kError;
    }
    return DrumlParse::kRun;
}
