// The druml-tool command line: the reader over each command's table, the help against the
// README, and FILE meaning the same in every command (a host path or a data-directory name).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The reader and its table belong to druml-tool, not to a library: compile them in here.
#include "app/tool_help.cpp"
#include "app/tool_options.cpp"

namespace {

const std::string kPack = DRUML_BINARY_DIR "/pack";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// druml-tool with args (shell words), run in dir.
ToolRun RunTool(const std::string& args, const std::string& dir = ".") {
    static int counter = 0;
    const std::string base = ::testing::TempDir() + "druml_tool_cl_" + std::to_string(getpid()) +
                             "_" + std::to_string(counter++);
    const std::string command = "cd '" + dir + "' && " + DRUML_TOOL_EXE + " " + args + " >" + base +
                                ".out 2>" + base + ".err";
    const int raw = std::system(command.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(base + ".out"),
              ReadFile(base + ".err")};
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

struct Read {
    int status;
    std::string err;
    ToolArgs args;
    std::vector<std::string> words;  // what args points into: kept as long as it is
};

Read ReadArgs(const char* name, std::vector<std::string> words) {
    Read r;
    r.words = std::move(words);
    std::vector<char*> argv;
    for (std::string& w : r.words) {
        argv.push_back(w.data());
    }
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    r.status =
        ReadToolArgs(*FindToolCommand(name), static_cast<int>(argv.size()), argv.data(), r.args);
    ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

TEST(ToolOptions, ReaderTable) {
    const struct {
        const char* command;
        std::vector<std::string> words;
        int status;
        const char* reason;  // the first line on standard error
    } cases[] = {
        {"render", {"a.3ds", "--frame", "3", "--out", "a.png"}, -1, ""},
        {"render", {"--help"}, 0, ""},
        {"render", {"a.3ds", "-h", "--bogus"}, 0, ""},
        {"render", {"a.3ds", "--bogus"}, 2, "druml-tool render: unexpected argument '--bogus'"},
        {"render", {"a.3ds", "b.3ds"}, 2, "druml-tool render: unexpected argument 'b.3ds'"},
        {"render", {"a.3ds", "--frame"}, 2, "druml-tool render: --frame needs a value (--frame F)"},
        {"render", {"--out", "a", "--out", "b"}, 2, "druml-tool render: --out is given twice"},
        {"bench",
         {"scenes\\bah.3ds"},
         2,
         "druml-tool bench: unexpected argument 'scenes\\bah.3ds'"},
        {"bench", {"--json", "--scene", "dog"}, -1, ""},
        {"scene", {"--no-textures", "x.3ds", "--frame", "--data"}, -1, ""},
    };
    for (const auto& c : cases) {
        const Read r = ReadArgs(c.command, c.words);
        EXPECT_EQ(r.status, c.status) << c.command << " " << c.words.size();
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.reason) << c.command;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("\nusage: druml-tool " + std::string(c.command)),
                      std::string::npos);
        }
    }
    // What was read is what was given: a flag, a value that looks like an option, the FILE.
    const Read r = ReadArgs("scene", {"--no-textures", "x.3ds", "--frame", "--data"});
    EXPECT_TRUE(r.args.Has("--no-textures"));
    EXPECT_STREQ(r.args.Value("--frame"), "--data");
    EXPECT_EQ(r.args.Value("--data"), nullptr);
    EXPECT_STREQ(r.args.file, "x.3ds");
}

TEST(ToolOptions, NumberOptions) {
    const ToolCommand& sheet = *FindToolCommand("sheet");
    const struct {
        const char* text;
        bool whole;
        bool ok;
    } cases[] = {{"12", true, true},     {"64", true, true},   {"65", true, false},
                 {"0", true, false},     {"2.5", true, false}, {"2.5", false, true},
                 {"", false, false},     {"3x", false, false}, {"nan", false, false},
                 {"1e999", false, false}};
    for (const auto& c : cases) {
        double value = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ToolNumberOption(sheet, "--frames", c.text, 1, 64, c.whole, value), c.ok)
            << c.text;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(err, "druml-tool sheet: --frames needs 1 to 64, not '" + std::string(c.text) +
                               "'\n");
        }
    }
}

// Every option a command reads is on one of its usage lines, and every option on them is read.
TEST(ToolOptions, UsageLinesNameEveryOption) {
    for (const ToolCommand& command : ToolCommands()) {
        std::set<std::string> shown;
        for (const ToolUsageLine& line : command.usage) {
            std::istringstream words(line.arguments);
            for (std::string w; words >> w;) {
                const size_t start = w.find("--");
                if (start != std::string::npos) {
                    shown.insert(w.substr(start, w.find_first_of("]|", start) - start));
                }
            }
        }
        std::set<std::string> read;
        for (const ToolOption& option : command.options) {
            read.insert(option.name);
            EXPECT_NE(command.details.find("  " + std::string(option.name)), std::string::npos)
                << command.name << " --help does not explain " << option.name;
        }
        EXPECT_EQ(shown, read) << command.name;
    }
}

// The README's list of tools is druml-tool --help's, line for line.
TEST(ToolOptions, ReadmeListsTheToolsAsHelpDoes) {
    const std::string readme = ReadFile(DRUML_SOURCE_DIR "/README.md");
    const size_t start = readme.find("Tools:\n\n```\n");
    ASSERT_NE(start, std::string::npos);
    const size_t from = start + 12;
    std::string block = readme.substr(from, readme.find("```", from) - from);
    const std::string content = block.substr(block.find("druml-content"));
    block.erase(block.find("druml-content"));
    const std::string overview = ToolOverview();
    EXPECT_EQ("usage:\n" + block, overview.substr(0, overview.find("\n\n") + 1));
    EXPECT_EQ(content.rfind("druml-content OUTDIR", 0), 0u);
}

std::string TempDir(const std::string& name) {
    const std::string dir =
        ::testing::TempDir() + "druml_tool_cl_" + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A host path and a path inside the data directory name the same file in every command.
TEST(ToolFile, HostPathAndDataNameAgreeInEveryCommand) {
    if (!std::filesystem::exists(kPack + "/scenes/bah.3ds")) {
        GTEST_SKIP() << "no content pack";
    }
    const std::string dir = TempDir("files");
    const struct {
        const char* command;
        const char* dataName;
        const char* hostName;
        const char* rest;  // OUT is replaced by an output file of each run, PACK by the pack
    } cases[] = {
        {"picture", "textures\\\\credits.gif", "textures/credits.gif", "--out OUT"},
        {"scene", "scenes\\\\bah.3ds", "scenes/bah.3ds", "--frame 40"},
        {"render", "scenes\\\\bah.3ds", "scenes/bah.3ds", "--frame 40 --out OUT"},
        {"sheet", "scenes\\\\bah.3ds", "scenes/bah.3ds",
         "--frames 2 --backdrop PACK/textures/credits.gif --out OUT"},
        {"sheet", "scenes\\\\cred.3ds", "scenes/cred.3ds",
         "--frames 2 --backdrop textures\\\\credits.gif --out OUT"},
    };
    for (const auto& c : cases) {
        std::string outputs[2];
        std::string printed[2];
        for (int k = 0; k < 2; ++k) {
            std::string rest = c.rest;
            const std::string out = dir + "/" + c.command + std::to_string(k) + ".png";
            if (const size_t at = rest.find("OUT"); at != std::string::npos) {
                rest.replace(at, 3, out);
            }
            if (const size_t at = rest.find("PACK"); at != std::string::npos) {
                rest.replace(at, 4, kPack);
            }
            // The data name from elsewhere with --data; the host path from inside the pack, and
            // once more from outside it for the sheet that failed to take one.
            const ToolRun r =
                k == 0
                    ? RunTool(std::string(c.command) + " " + c.dataName + " --data " + kPack + " " +
                                  rest,
                              dir)
                    : RunTool(std::string(c.command) + " " + kPack + "/" + c.hostName + " " + rest);
            EXPECT_EQ(r.status, 0) << c.command << " " << k << ": " << r.err;
            outputs[k] = ReadFile(out);
            printed[k] = r.out;
        }
        if (std::string(c.rest).find("OUT") != std::string::npos) {
            EXPECT_GT(outputs[0].size(), 100u) << c.command;
            EXPECT_EQ(outputs[0], outputs[1]) << c.command;
        }
        if (std::string(c.command) == "scene") {
            // The same scene at the same frame; only the "file" member names it differently.
            auto withoutFile = [](const std::string& json) {
                return json.substr(json.find(",\"firstFrame\""));
            };
            EXPECT_EQ(withoutFile(printed[0]), withoutFile(printed[1]));
        } else {
            EXPECT_EQ(printed[0], printed[1]) << c.command;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(ToolFile, DirectoriesAndMissingOptionsAreNamed) {
    const std::string dir = TempDir("refusals");
    const struct {
        std::string args;
        int status;
        std::string err;  // the first line
    } cases[] = {
        {"scene " + dir, 1, "druml-tool scene: '" + dir + "' is a directory, not a file"},
        {"render " + dir + " --frame 1 --out x.png", 1,
         "druml-tool render: '" + dir + "' is a directory, not a file"},
        {"sheet " + dir + " --out x.png", 1,
         "druml-tool sheet: '" + dir + "' is a directory, not a file"},
        {"sheet scenes\\\\bah.3ds --backdrop " + dir + " --out x.png", 1,
         "druml-tool sheet: '" + dir + "' is a directory, not a file"},
        {"render scenes\\\\bah.3ds --out x.png", 2, "druml-tool render: --frame F is missing"},
        {"render scenes\\\\bah.3ds --frame 3", 2, "druml-tool render: --out OUT.png is missing"},
        {"render", 2, "druml-tool render: FILE is missing"},
        {"scene", 2, "druml-tool scene: FILE is missing"},
        {"sheet --pictures scenes\\\\bah.3ds --out x.png", 2,
         "druml-tool sheet: --pictures draws no scene: no FILE, --backdrop or --sparkle"},
        {"sheet scenes\\\\bah.3ds", 2,
         "druml-tool sheet: --out OUT.png (or --sparkle PREFIX) is missing"},
        {"bench --frames 0", 2, "druml-tool bench: --frames needs 1 to 65536, not '0'"},
    };
    for (const auto& c : cases) {
        const ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.png"));
    std::filesystem::remove_all(dir);
}

TEST(ToolFile, HelpOfTheToolAndOfEachCommand) {
    const ToolRun all = RunTool("--help");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, ToolOverview());
    EXPECT_EQ(all.out.find("see --help"), std::string::npos);
    for (const ToolCommand& command : ToolCommands()) {
        const ToolRun r = RunTool(std::string(command.name) + " --help");
        EXPECT_EQ(r.status, 0) << command.name;
        EXPECT_EQ(r.out, ToolCommandHelp(command));
        EXPECT_EQ(r.out.rfind("usage: druml-tool " + std::string(command.name) + " ", 0), 0u);
    }
    const ToolRun none = RunTool("");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, ToolOverview());
}

}  // namespace
