// druml: the show. Options -> the simulated PC and its host -> RunShow on the demo thread.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/druml_options.h"
#include "driver/timeline.h"
#include "host/host.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/pc.h"
#include "platform/soundkit.h"
#include "platform/video_card.h"

#ifndef DRUML_DEFAULT_PACK
#define DRUML_DEFAULT_PACK "pack"
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kAutoRecordVideo[] = "druml-show.mkv";
constexpr char kAutoRecordDirectory[] = "druml-show";

int ShowArgc = 0;
char** ShowArgv = nullptr;

void Show() {
    RunShow(ShowArgc, ShowArgv);
}

int UsageError(const std::string& error) {
    std::fprintf(stderr, "druml: %s\n%s", error.c_str(), kDrumlUsage);
    return 2;
}

// The entry of `dir` named `name` as DOS would match it, or an empty path.
fs::path FindNoCase(const fs::path& dir, const char* name) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameIgnoringCase(it->path().filename().string(), name)) {
            return it->path();
        }
    }
    return {};
}

// Whether `dir` holds the show: its module and the scene and picture folders.
bool HoldsTheShow(const fs::path& dir) {
    std::error_code ec;
    const fs::path music = FindNoCase(dir, "music");
    const fs::path module = music.empty() ? fs::path() : FindNoCase(music, "try6.s3m");
    const fs::path scenes = FindNoCase(dir, "scenes");
    const fs::path textures = FindNoCase(dir, "textures");
    return !module.empty() && fs::is_regular_file(module, ec) && !scenes.empty() &&
           fs::is_directory(scenes, ec) && !textures.empty() && fs::is_directory(textures, ec);
}

}  // namespace

int main(int argc, char** argv) {
    DrumlOptions options;
    std::string error;
    switch (ParseDrumlOptions(argc, argv, options, error)) {
        case DrumlParse::kHelp:
            std::fputs(kDrumlHelp, stdout);
            return 0;
        case DrumlParse::kError:
            return UsageError(error);
        case DrumlParse::kRun:
            break;
    }

    std::error_code ec;
    std::string dataDir = options.dataDir;
    if (dataDir.empty()) {
        dataDir = HoldsTheShow(fs::current_path(ec)) ? fs::current_path(ec).string()
                                                     : std::string(DRUML_DEFAULT_PACK);
    } else if (!fs::is_directory(dataDir, ec)) {
        return UsageError("--data " + dataDir + ": not a directory");
    }

    if (!SelectCardProfile(options.card.c_str())) {
        return UsageError("--card " + options.card + ": unknown profile");
    }
    if (!SoundKitChooseDevice(options.sound.c_str())) {
        return UsageError("--sound " + options.sound + ": cannot be used");
    }

    MachineConfig& machine = options.machine;
    std::string autoRecordNote;
    if (!options.displayGiven && !HostDisplayAvailable()) {
        machine.mode = MachineMode::kRecord;
        machine.recordPath =
            FindProgramOnPath("ffmpeg").empty() ? kAutoRecordDirectory : kAutoRecordVideo;
        autoRecordNote = "druml: no display to open a window on; recording the show to " +
                         machine.recordPath + "\n";
    }

    PcPowerOn(options.card.c_str());
    SetDataRoot(dataDir);
    // What the command line asked for cannot be had here (no window, ffmpeg missing, a path
    // that cannot be written): a command line this machine cannot use.
    if (!MachineStart(machine, error)) {
        return UsageError(error);
    }
    if (!autoRecordNote.empty()) {
        std::fputs(autoRecordNote.c_str(), stderr);
    }
    ShowArgc = argc;
    ShowArgv = argv;
    MachineRunShow(Show);
}
