/*
 * Parses the arguments of a command and prints its usage and errors, all driven by the table from
 * ToolCommands. A command looks up its entry with FindToolCommand, lets ReadToolArgs fill a
 * ToolArgs, and then checks numeric values with ToolNumberOption. Bad usage is reported on stderr
 * with status 2, while requested help goes to stdout with status 0.
 */
#include "app/tool_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The summaries of druml-tool --help start in this column, as in the README.
constexpr size_t kSummaryColumn = 49;

const ToolOption* FindOption(const ToolCommand& command, const char* name) {
    for (const ToolOption& option : command.options) {
        if (std::strcmp(option.name, name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

// The first usage line starts with `first` and the later ones with `next`; callers pass strings of
// equal width so the lines align.
std::string UsageLines(const ToolCommand& command, const char* first, const char* next) {
    std::string out;
    for (const ToolUsageLine& line : command.usage) {
        out += out.empty() ? first : next;
        out += "druml-tool " + std::string(command.name) + " " + line.arguments + "\n";
    }
    return out;
}

std::string FormatNumber(double v) {
    char buffer[32];
    // %g drops trailing zeros, so 3600 prints as "3600", but it keeps six significant digits: a
    // limit of 1000000 would print as "1e+06".
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

}  // namespace

const ToolCommand* FindToolCommand(const std::string& name) {
    for (const ToolCommand& command : ToolCommands()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

std::string ToolOverview() {
    std::string out = "usage:\n";
    for (const ToolCommand& command : ToolCommands()) {
        for (const ToolUsageLine& line : command.usage) {
            std::string text = "druml-tool " + std::string(command.name) + " " + line.arguments;
            // The summary stays on the line only if at least two spaces fit before it. The 34
            // characters of "druml-tool verify CAPTURE [HASHES]" get 15 spaces; render's 59 put
            // the summary on the next line. The test also keeps the unsigned subtraction from
            // wrapping.
            text += text.size() + 2 <= kSummaryColumn
                        ? std::string(kSummaryColumn - text.size(), ' ')
                        : "\n" + std::string(kSummaryColumn, ' ');
            out += text + line.summary + "\n";
        }
    }
    return out +
           "\nFILE is a file on the host, or a path inside the data directory such as\n"
           "scenes\\bah.3ds (found there as the show finds its files). DIR defaults to the\n"
           "directory above scenes/ for a host file in a folder named scenes, else to its own\n"
           "folder; for a path inside the data directory to the current directory when it\n"
           "holds the show's files, else the content pack built with the program.\n"
           "druml-tool COMMAND --help explains a command's options.\n";
}

std::string ToolCommandHelp(const ToolCommand& command) {
    return UsageLines(command, "usage: ", "       ") + command.details;
}

// Returns -1 when the command should go on, otherwise the exit status to return at once. Arguments
// are handled left to right, so an error before --help wins over it.
int ReadToolArgs(const ToolCommand& command, int argc, char** argv, ToolArgs& args) {
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(ToolCommandHelp(command).c_str(), stdout);
            return 0;
        }
        // A lone "-" is not a file name here: it goes on to the option lookup and is refused.
        if (arg[0] != '-') {
            if (!command.takesFile || args.file != nullptr) {
                return ToolUsageError(command, "unexpected argument '" + std::string(arg) + "'");
            }
            args.file = arg;
            continue;
        }
        const ToolOption* option = FindOption(command, arg);
        if (option == nullptr) {
            return ToolUsageError(command, "unexpected argument '" + std::string(arg) + "'");
        }
        if (args.Has(option->name)) {
            return ToolUsageError(command, std::string(option->name) + " is given twice");
        }
        if (option->value == nullptr) {
            args.Set(option->name, "");
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, so "--seconds -1" reaches the
            // range check as "-1", and "--out --help" makes "--help" the value.
            args.Set(option->name, argv[++i]);
        } else {
            return ToolUsageError(command, std::string(option->name) + " needs a value (" +
                                               option->name + " " + option->value + ")");
        }
    }
    return -1;
}

int ToolUsageError(const ToolCommand& command, const std::string& reason) {
    std::fprintf(stderr, "druml-tool %s: %s\n", command.name, reason.c_str());
    std::fputs(UsageLines(command, "usage: ", "       ").c_str(), stderr);
    std::fprintf(stderr, "(druml-tool %s --help explains the options)\n", command.name);
    return 2;
}

int ToolArgumentMissing(const ToolCommand& command, const char* what) {
    return ToolUsageError(command, std::string(what) + " is missing");
}

// Stores the parsed number in `value` even when it returns false, so callers must not use it then.
bool ToolNumberOption(const ToolCommand& command, const char* option, const char* text, double lo,
                      double hi, bool whole, double& value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success.
    errno = 0;
    value = std::strtod(text, &end);
    // The range test is negated as a whole so that NaN, which fails every comparison, is refused.
    // With `whole` set, 2.5 fails because its floor is 2.
    if (end == text || *end != '\0' || errno != 0 || !(value >= lo && value <= hi) ||
        (whole && value != std::floor(value))) {
        std::fprintf(stderr, "druml-tool %s: %s needs %s to %s, not '%s'\n", command.name, option,
                     FormatNumber(lo).c_str(), FormatNumber(hi).c_str(), text);
        return false;
    }
    return true;
}
