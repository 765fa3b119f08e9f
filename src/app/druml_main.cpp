// druml: the show. Options -> the simulated PC and its host -> RunShow on the demo thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/data_dir.h"
#include "app/druml_options.h"
#include "app/show_chapters.h"
#include "driver/timeline.h"
#include "host/capture_pieces.h"
#include "host/host.h"
#include "platform/files.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/show_control.h"
#include "platform/soundkit.h"
#include "platform/video_card.h"

namespace fs = std::filesystem;

namespace {

constexpr char kAutoRecordStem[] = "druml-show";
constexpr char kAutoRecordVideo[] = ".mkv";

int ShowArgc = 0;
char** ShowArgv = nullptr;

void Show() {
    RunShow(ShowArgc, ShowArgv);
}

// The default recording never replaces a file: druml-show.mkv, druml-show-2.mkv, ...
std::string FreeRecordingName(const std::string& stem, const std::string& extension) {
    std::error_code ec;
    std::string name = stem + extension;
    for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n) {
        name = stem + "-" + std::to_string(n) + extension;
    }
    return name;
}

// The FILE of --sound wav:FILE, empty for the other sinks.
std::string SoundFile(const std::string& sound) {
    return sound.rfind("wav:", 0) == 0 ? sound.substr(4) : std::string();
}

// This program's own executable, to run the pieces of a recording (empty when unknown).
std::string OwnProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

int UsageError(const std::string& error) {
    std::fprintf(stderr, "druml: %s\n%s", error.c_str(), kDrumlUsage);
    return 2;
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

    std::string dataDir = options.dataDir;
    if (dataDir.empty()) {
        dataDir = DefaultDataDir();
    } else if (!CheckGivenDataDir(dataDir, error)) {
        return UsageError(error);
    }

    if (!SelectCardProfile(options.card.c_str())) {
        return UsageError("--card " + options.card + ": unknown profile");
    }
    if (!SoundKitChooseDevice(options.sound.c_str())) {
        return UsageError("--sound " + options.sound + ": cannot be used");
    }
    // A sound file that cannot be written is a command line that cannot be used, as a trace
    // file or a recording is: said before anything of the show runs, or is made.
    if (const std::string wav = SoundFile(options.sound);
        !wav.empty() && !HostOutputFileUsable(wav)) {
        return UsageError("cannot write the sound file " + wav + ": " + std::strerror(errno));
    }

    MachineConfig& machine = options.machine;
    std::string autoRecordNote;
    if (!options.displayGiven && !HostDisplayAvailable()) {
        machine.mode = MachineMode::kRecord;
        machine.recordPath = FindProgramOnPath("ffmpeg").empty()
                                 ? FreeRecordingName(kAutoRecordStem, "")
                                 : FreeRecordingName(kAutoRecordStem, kAutoRecordVideo);
        autoRecordNote = "druml: no display to open a window on; recording the show to " +
                         machine.recordPath + "\n";
    }

    machine.showMicros = uint64_t{kShowLengthSeconds} * 1000000;
    machine.startMicros = options.startMicros.value_or(0);
    machine.endMicros = options.endMicros.value_or(0);
    if (machine.startMicros >= machine.showMicros) {
        return UsageError("--start: the show lasts " + std::to_string(kShowLengthSeconds) +
                          " seconds");
    }
    // A directory is recorded in pieces at once, one a core, each an exact slice of the show.
    // Side outputs of the whole show (a trace, a WAV file) and scripted keys, which may end
    // the show early, keep it in one piece.
    const unsigned jobs = options.jobs != 0 ? options.jobs : CaptureCores();
    if (machine.mode == MachineMode::kRecord && jobs > 1 &&
        CaptureInPiecesSupported(machine.recordPath) && machine.traceFile.empty() &&
        machine.keys.empty() && SoundFile(options.sound).empty()) {
        CapturePieces job;
        job.program = OwnProgram();
        job.args = PieceArguments(argc, argv);
        job.path = machine.recordPath;
        job.fps = machine.fps == 0 ? 70 : machine.fps;
        job.firstFrame = MachineFrameAtMicros(machine.startMicros, job.fps);
        const uint64_t end = machine.endMicros > 0 && machine.endMicros < machine.showMicros
                                 ? machine.endMicros
                                 : machine.showMicros;
        job.expectedEnd = MachineFrameAtMicros(end, job.fps);
        job.endMicros = machine.endMicros;
        job.jobs = jobs;
        // A range of a frame or none (a start in the show's last frame) is one piece.
        if (!job.program.empty() && job.expectedEnd > job.firstFrame + 1) {
            if (!autoRecordNote.empty()) {
                std::fputs(autoRecordNote.c_str(), stderr);
            }
            const int status = RecordInPieces(job, error);
            return status == 2 ? UsageError(error) : status;
        }
    }
    PcPowerOn(options.card.c_str());
    MachineSetChapters(RunningOrderChapters());
    MachineSetShowLength(machine.showMicros);
    SetDataRoot(dataDir);
    // What the command line asked for cannot be had here (no window, ffmpeg missing, a path
    // that cannot be written): a command line this machine cannot use.
    if (!HostStart(machine, error)) {
        return UsageError(error);
    }
    if (!autoRecordNote.empty()) {
        std::fputs(autoRecordNote.c_str(), stderr);
    }
    // The show stops at the first file it cannot open; this says at once which are missing
    // and where they were looked for. The show's own messages and status stay as they are.
    std::fputs(MissingShowFilesNote(dataDir, MissingShowFiles()).c_str(), stderr);
    ShowArgc = argc;
    ShowArgv = argv;
    HostRunShow(Show);
}
