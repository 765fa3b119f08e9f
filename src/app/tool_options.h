// The druml-tool command line: each command's options, FILE and help text in one table
// (tool_help.cpp), read by one reader for every command.
#pragma once
#include <map>
#include <string>
#include <vector>

// An option of a command: "--out" with its value's placeholder ("OUT.png"), or a flag (nullptr).
struct ToolOption {
    const char* name;
    const char* value;
};

// One line of druml-tool --help: the arguments after "druml-tool NAME" and what it does.
struct ToolUsageLine {
    const char* arguments;
    const char* summary;
};

struct ToolCommand {
    const char* name;
    bool takesFile;
    std::vector<ToolOption> options;
    std::vector<ToolUsageLine> usage;
    std::string details;  // the command's --help after its usage lines
};

// Every command, in the order druml-tool --help lists them.
const std::vector<ToolCommand>& ToolCommands();
const ToolCommand* FindToolCommand(const std::string& name);
// druml-tool --help: every command's usage lines with their summaries, then what FILE means.
std::string ToolOverview();
// NAME --help: the command's usage lines and its details.
std::string ToolCommandHelp(const ToolCommand& command);

// What a command was given.
class ToolArgs {
  public:
    const char* file = nullptr;
    bool Has(const char* option) const { return given_.count(option) != 0; }
    // The option's value, or nullptr when it was not given.
    const char* Value(const char* option) const {
        const auto found = given_.find(option);
        return found == given_.end() ? nullptr : found->second;
    }
    void Set(const char* option, const char* value) { given_[option] = value; }

  private:
    std::map<std::string, const char*> given_;
};

// Reads the arguments after the command's name. Returns -1 when the command is to run; else the
// status to end with: 0 after --help (printed), 2 for an argument it cannot use (the reason and
// the command's usage on standard error): an unknown option, one given twice or without its
// value, a FILE the command does not take or a second one.
int ReadToolArgs(const ToolCommand& command, int argc, char** argv, ToolArgs& args);
// "druml-tool NAME: REASON" and the command's usage on standard error; returns 2.
int ToolUsageError(const ToolCommand& command, const std::string& reason);
// "druml-tool NAME: WHAT is missing" and the usage on standard error; returns 2.
int ToolArgumentMissing(const ToolCommand& command, const char* what);
// A number option's value from lo to hi (whole numbers only when whole); false with
// "druml-tool NAME: OPTION needs LO to HI, not 'TEXT'" on standard error otherwise.
bool ToolNumberOption(const ToolCommand& command, const char* option, const char* text, double lo,
                      double hi, bool whole, double& value);
