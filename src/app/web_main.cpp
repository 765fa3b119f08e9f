// The show in a page: the page's settings -> the simulated PC and the web host -> RunShow.
// `--at SECONDS` holds the frame of that moment of a capture; `--start SECONDS` plays from that
// moment with sound (the part before is stepped unseen and unheard, as druml --start does);
// `--trace` writes the trace where the page reads it; `--bench` runs `druml-tool bench` on the
// show's scenes instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/data_dir.h"
#include "app/show_chapters.h"
#include "app/tool_commands.h"
#include "driver/timeline.h"
#include "host/web_host.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/show_control.h"
#include "platform/soundkit.h"
#include "platform/trace.h"
#include "platform/video_card.h"

namespace {

// Where the page puts the pack and reads the trace (its own in-memory file system).
constexpr char kDataRoot[] = "/data";
constexpr char kTracePath[] = "/druml-trace.jsonl";
constexpr uint32_t kCaptureFps = 70;

// A moment of the show from the page: zero, negative or not a number is the start; past the
// end, the end (the show then ends at once).
uint64_t MomentMicros(const char* text) {
    const double seconds = std::strtod(text, nullptr);
    return seconds > 0 ? static_cast<uint64_t>(std::nearbyint(std::min(seconds, 1e9) * 1e6)) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    WebHostConfig config;
    bool trace = false;
    uint64_t startMicros = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bench") == 0) {
            BenchOptions bench;
            bench.data = kDataRoot;
            bench.json = true;
            // Long enough that the browser's optimizing compiler has taken over from its
            // baseline one for most of each measurement.
            bench.seconds = 2;
            const int status = RunBench(bench);
            WebSetPageState(status == 0 ? "ended" : "error");
            return status;
        }
        if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
            const double seconds = std::strtod(argv[++i], nullptr);
            config.hold = true;
            // Zero, negative or not a number: the first frame. Past the end: the show ends.
            config.holdFrame =
                seconds > 0
                    ? static_cast<uint64_t>(std::nearbyint(std::min(seconds, 1e9) * kCaptureFps))
                    : 0;
        } else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) {
            startMicros = MomentMicros(argv[++i]);
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        }
    }

    SelectCardProfile("vbe2");
    SoundKitChooseDevice("auto");
    PcPowerOn("vbe2");
    MachineSetChapters(RunningOrderChapters());
    MachineSetShowLength(uint64_t{kShowLengthSeconds} * 1000000);
    SetDataRoot(kDataRoot);
    if (trace) {
        TraceOpen(kTracePath);
    }
    if (config.hold) {
        MachineUseVirtualClock(kCaptureFps);
        // The frames before the held one are stepped, not drawn: the start of the range is
        // the held frame's own time.
        startMicros = config.holdFrame * 1000000 / kCaptureFps;
    } else {
        MachineUseVirtualClock(kCaptureFps);  // the pace of a pre-roll before the start
        MachineUseHostClock(WebClockMicros);
    }
    // Never destroyed: the page outlives the show.
    MachineAttachHost(CreateWebHost(config).release());
    MachineSetRange(startMicros, 0);
    WebSetPageState("playing");
    // As druml does: which of the show's files are missing, at once; the show then stops at
    // the first of them with its own message.
    std::fputs(MissingShowFilesNote(kDataRoot, MissingShowFiles()).c_str(), stderr);
    RunShow(argc, argv);
    ExitProgram(0);
}
