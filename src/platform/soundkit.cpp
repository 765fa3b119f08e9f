// The sound kit on libxmp: devices, module player, mixer and the program's timer.
#include "platform/soundkit.h"

#include <unistd.h>
#include <xmp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/soundtrack.h"

// One libxmp context per module: it holds the module and, while it plays, its player.
struct SoundModule {
    xmp_context context;
};

namespace {

// Output stage shared by every device: the master volume reaches the mixer through one atomic,
// so the keyboard interrupt can set it from any thread.
std::atomic<uint8_t> MasterVolume{kSoundKitMaxVolume};

void SetOutputVolume(uint8_t volume) {
    MasterVolume.store(volume > kSoundKitMaxVolume ? kSoundKitMaxVolume : volume,
                       std::memory_order_relaxed);
}

SoundDevice SdlDevice{"Audio device", true, SetOutputVolume};
SoundDevice CaptureDevice{"Capture", true, SetOutputVolume};
SoundDevice WavDevice{"WAV file writer", false, SetOutputVolume};
SoundDevice SilentDevice{"No Sound", false, SetOutputVolume};

enum class Choice { kAuto, kSdl, kNone, kWav };

struct Kit {
    Choice choice = Choice::kAuto;
    std::string choiceWavPath;
    bool started = false;
    bool initialised = false;
    bool timerInstalled = false;
    SoundDevice* selected = nullptr;
    std::string wavPath;
    int lastError = kSoundKitOk;
    SoundKitCallback perTick = nullptr;
    SoundKitMenuInput menuInput = nullptr;
};

Kit KitState;

// Shared with the mixer, which may run on the audio thread.
std::mutex MixerMutex;
SoundModule* PlayingModule = nullptr;  // guarded by MixerMutex
std::atomic<bool> TicksCounting{false};
std::atomic<bool> MusicHeld{false};  // paused, or on its way to a moment: silence, not moving
std::atomic<int64_t> TicksSincePlay{-1};

constexpr long kMaxModuleBytes = 64L * 1024 * 1024;
constexpr int kDefaultSampleRate = 44100;

bool Fail(int code) {
    KitState.lastError = code;
    return false;
}

bool Succeed() {
    KitState.lastError = kSoundKitOk;
    return true;
}

void KitTimerTick() {
    if (TicksCounting.load(std::memory_order_relaxed)) {
        TicksSincePlay.fetch_add(1, std::memory_order_relaxed);
    }
    SoundKitCallback perTick = KitState.perTick;
    if (perTick) {
        perTick();
    }
}

// One line from standard input, without its line end; false at the end of input or when
// standard input is not a terminal (nobody is there to answer).
bool ReadTerminalLine(std::string& line) {
    if (!isatty(STDIN_FILENO)) {
        return false;
    }
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
        if (line.size() > 4096) {
            return false;
        }
    }
    return c != EOF || !line.empty();
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool DeviceFound() {
    // A capture takes the soundtrack into its own file: its sink is always there.
    return (MachineClockIsVirtual() && !MachineRealTimeAhead()) || MachineAudioDeviceAvailable();
}

SoundDevice* FoundDevice() {
    return MachineClockIsVirtual() && !MachineRealTimeAhead() ? &CaptureDevice : &SdlDevice;
}

}  // namespace

bool SoundKitChooseDevice(const char* option) {
    if (option == nullptr) {
        return false;
    }
    std::string value = option;
    if (value == "auto") {
        KitState.choice = Choice::kAuto;
    } else if (value == "sdl") {
        KitState.choice = Choice::kSdl;
    } else if (value == "none") {
        KitState.choice = Choice::kNone;
    } else if (value.rfind("wav:", 0) == 0 && value.size() > 4) {
        KitState.choice = Choice::kWav;
        KitState.choiceWavPath = value.substr(4);
    } else {
        return false;
    }
    return true;
}

bool SoundKitStartup() {
    KitState.started = true;
    KitState.initialised = false;
    KitState.selected = nullptr;
    KitState.wavPath.clear();
    KitState.perTick = nullptr;
    SetFatalNote({});
    MasterVolume.store(kSoundKitMaxVolume, std::memory_order_relaxed);
    MusicHeld.store(false, std::memory_order_relaxed);
    TicksCounting.store(false, std::memory_order_relaxed);
    TicksSincePlay.store(-1, std::memory_order_relaxed);
    return Succeed();
}

bool SoundKitDetect() {
    if (!KitState.started) {
        return Fail(kSoundKitErrorNotStarted);
    }
    bool found = false;
    switch (KitState.choice) {
        case Choice::kAuto:
        case Choice::kSdl:
            found = DeviceFound();
            break;
        case Choice::kNone:
        case Choice::kWav:
            // Chosen on the command line; neither is a sound device.
            break;
    }
    if (found) {
        KitState.selected = FoundDevice();
        return Succeed();
    }
    return Fail(kSoundKitErrorNoDevice);
}

void SoundKitSetMenuInput(SoundKitMenuInput input) {
    KitState.menuInput = input;
}

bool SoundKitConfigure() {
    if (!KitState.started) {
        return Fail(kSoundKitErrorNotStarted);
    }
    // A device named on the command line is the configuration; only "auto" asks.
    switch (KitState.choice) {
        case Choice::kNone:
            KitState.selected = &SilentDevice;
            return Succeed();
        case Choice::kWav:
            KitState.selected = &WavDevice;
            KitState.wavPath = KitState.choiceWavPath;
            return Succeed();
        case Choice::kSdl: {
            if (DeviceFound()) {
                KitState.selected = FoundDevice();
                return Succeed();
            }
            // The show only says "Configuration failed."; say why, and what else works.
            const std::string problem = MachineAudioDeviceProblem();
            SetFatalNote("druml: --sound sdl: no sound device to play on" +
                         (problem.empty() ? std::string() : " (" + problem + ")") +
                         "; --sound none plays the show silently, --sound wav:FILE writes the "
                         "music to a file");
            return Fail(kSoundKitErrorNoDevice);
        }
        case Choice::kAuto:
            break;
    }

    auto readLine = KitState.menuInput ? KitState.menuInput : ReadTerminalLine;
    if (readLine == ReadTerminalLine && !isatty(STDIN_FILENO)) {
        // Nobody there to answer (started from a launcher, an IDE, a script): play on without
        // sound rather than end the show, and say how to choose.
        ConsoleWriteError(
            "druml: no sound device found and no terminal to ask on: playing silently "
            "(--sound wav:FILE writes the music to a file)\n");
        KitState.selected = &SilentDevice;
        return Succeed();
    }
    ConsoleWrite("\n\n  Sound set-up: no sound device was found.\n");
    for (;;) {
        ConsoleWrite(
            "\n    1  Try the sound device again\n"
            "    2  Write the music to a WAV file\n"
            "    3  No sound\n"
            "    Q  Leave\n"
            "  Choice: ");
        std::string line;
        if (!readLine(line)) {
            break;
        }
        std::string answer = Trim(line);
        if (answer == "1") {
            if (DeviceFound()) {
                KitState.selected = FoundDevice();
                return Succeed();
            }
            ConsoleWrite("  Still no sound device.\n");
        } else if (answer == "2") {
            ConsoleWrite("  WAV file name: ");
            std::string path;
            if (!readLine(path)) {
                break;
            }
            path = Trim(path);
            if (!path.empty()) {
                KitState.selected = &WavDevice;
                KitState.wavPath = path;
                return Succeed();
            }
        } else if (answer == "3") {
            KitState.selected = &SilentDevice;
            return Succeed();
        } else if (answer == "q" || answer == "Q" || answer == "\x1b" || answer == "0") {
            break;
        }
    }
    ConsoleWrite("\n");
    KitState.selected = nullptr;
    return Fail(kSoundKitOk);  // the user left: no error to report
}

bool SoundKitInit() {
    if (!KitState.started || KitState.selected == nullptr) {
        return Fail(kSoundKitErrorNoDevice);
    }
    AudioSink sink = AudioSink::kNone;
    const char* wavPath = nullptr;
    if (KitState.selected == &SdlDevice) {
        sink = AudioSink::kDevice;
    } else if (KitState.selected == &CaptureDevice) {
        sink = AudioSink::kCapture;
    } else if (KitState.selected == &WavDevice) {
        sink = AudioSink::kWavFile;
        wavPath = KitState.wavPath.c_str();
    }
    if (!MachineOpenAudio(sink, wavPath, SoundKitMix)) {
        return Fail(kSoundKitErrorDeviceOpen);
    }
    KitState.initialised = true;
    return Succeed();
}

SoundModule* SoundKitLoadModule(const char* dosPath) {
    if (!KitState.initialised) {
        Fail(kSoundKitErrorNotInitialised);
        return nullptr;
    }
    std::FILE* file = dosPath ? DosOpenFile(dosPath, "rb") : nullptr;
    if (file == nullptr) {
        Fail(kSoundKitErrorFileOpen);
        return nullptr;
    }
    std::vector<char> bytes;
    char chunk[16384];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > static_cast<size_t>(kMaxModuleBytes)) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError || tooLarge || bytes.empty()) {
        Fail(readError ? kSoundKitErrorFileRead : kSoundKitErrorBadModule);
        return nullptr;
    }
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        Fail(kSoundKitErrorOutOfMemory);
        return nullptr;
    }
    if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(context);
        Fail(kSoundKitErrorBadModule);
        return nullptr;
    }
    Succeed();
    return new SoundModule{context};
}

bool SoundKitSetTimerCallbacks(uint32_t rateMilliHz, bool /*displaySync*/, SoundKitCallback perTick,
                               SoundKitCallback beforeRetrace, SoundKitCallback inRetrace,
                               SoundKitCallback afterRetrace) {
    // No display synchronisation here: the retrace callbacks are never called, and the
    // program hands none.
    (void)beforeRetrace;
    (void)inRetrace;
    (void)afterRetrace;
    if (!KitState.started || KitState.timerInstalled || rateMilliHz == 0) {
        return Fail(kSoundKitErrorTimer);
    }
    KitState.perTick = perTick;
    KitState.timerInstalled = true;
    MachineStartTimer(rateMilliHz, KitTimerTick);
    return Succeed();
}

bool SoundKitPlayModule(SoundModule* module, unsigned effectChannels) {
    (void)effectChannels;  // the program plays no sound effects
    if (module == nullptr || !KitState.initialised) {
        return Fail(kSoundKitErrorBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(MixerMutex);
        if (PlayingModule != nullptr) {
            return Fail(kSoundKitErrorState);
        }
        int rate = static_cast<int>(MachineSampleRate());
        if (rate < 8000 || rate > 192000) {
            rate = kDefaultSampleRate;
        }
        if (xmp_start_player(module->context, rate, 0) != 0) {
            return Fail(kSoundKitErrorState);
        }
        // Fixed mixer settings, so every run renders the same samples.
        xmp_set_player(module->context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        xmp_set_player(module->context, XMP_PLAYER_DSP, 0);
        xmp_set_player(module->context, XMP_PLAYER_MIX, 70);
        std::srand(1);  // the player draws its random LFO waveform from rand()
        SoundtrackStart(module->context);
        PlayingModule = module;
    }
    TicksSincePlay.store(0, std::memory_order_relaxed);
    TicksCounting.store(true, std::memory_order_relaxed);
    return Succeed();
}

bool SoundKitStopModule(SoundModule* module) {
    std::lock_guard<std::mutex> lock(MixerMutex);
    if (module == nullptr || PlayingModule != module) {
        return Fail(kSoundKitErrorState);
    }
    SoundtrackStop();
    xmp_end_player(module->context);
    PlayingModule = nullptr;
    return Succeed();
}

bool SoundKitFreeModule(SoundModule* module) {
    if (module == nullptr) {
        return Fail(kSoundKitErrorBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(MixerMutex);
        if (PlayingModule == module) {
            SoundtrackStop();
            xmp_end_player(module->context);
            PlayingModule = nullptr;
        }
    }
    xmp_release_module(module->context);
    xmp_free_context(module->context);
    delete module;
    return Succeed();
}

bool SoundKitRemoveTimerCallbacks() {
    if (!KitState.timerInstalled) {
        return Fail(kSoundKitErrorTimer);
    }
    MachineStopTimer();
    KitState.timerInstalled = false;
    KitState.perTick = nullptr;
    return Succeed();
}

bool SoundKitClose() {
    if (!KitState.started) {
        return Fail(kSoundKitErrorNotStarted);
    }
    if (KitState.initialised) {
        // The sink may still pull from the mixer until it is closed; the mixer's lock is not
        // held here, so it can finish.
        MachineCloseAudio();
    }
    KitState.initialised = false;
    KitState.started = false;
    TicksCounting.store(false, std::memory_order_relaxed);
    return Succeed();
}

int SoundKitLastError() {
    return KitState.lastError;
}

SoundDevice* SoundKitSelectedDevice() {
    return KitState.selected;
}

int64_t SoundKitTicksSincePlay() {
    return TicksSincePlay.load(std::memory_order_relaxed);
}

int32_t SoundKitVolumeGain(uint8_t volume) {
    if (volume >= kSoundKitMaxVolume) {
        return 65536;
    }
    // Two straight pieces meeting at half level: 0..32 -> 0..1/2, 32..63 -> 1/2..1.
    if (volume <= 32) {
        return volume * 1024;
    }
    return 32768 + (volume - 32) * 32768 / 31;
}

void SoundKitMix(int16_t* stereo, size_t frames) {
    if (frames == 0) {
        return;
    }
    const size_t samples = frames * 2;
    std::unique_lock<std::mutex> lock(MixerMutex);
    if (PlayingModule == nullptr) {
        lock.unlock();
        if (stereo != nullptr) {
            std::memset(stereo, 0, samples * sizeof(int16_t));
        }
        return;
    }
    if (stereo != nullptr && MusicHeld.load(std::memory_order_relaxed)) {
        lock.unlock();
        std::memset(stereo, 0, samples * sizeof(int16_t));
        return;
    }
    SoundtrackRead(stereo, frames);
    lock.unlock();
    if (stereo == nullptr) {
        return;  // passed over: the music is only moved on
    }
    const int32_t gain = SoundKitVolumeGain(MasterVolume.load(std::memory_order_relaxed));
    if (gain == 65536) {
        return;
    }
    for (size_t i = 0; i < samples; ++i) {
        // Arithmetic shift: rounds towards minus infinity, the same on every run.
        stereo[i] = static_cast<int16_t>((static_cast<int32_t>(stereo[i]) * gain) >> 16);
    }
}

void SoundKitHoldMusic(bool held) {
    MusicHeld.store(held, std::memory_order_relaxed);
}

void SoundKitRewindMusic() {
    std::lock_guard<std::mutex> lock(MixerMutex);
    if (PlayingModule != nullptr) {
        SoundtrackSeek(0);
        TicksSincePlay.store(0, std::memory_order_relaxed);
    }
}
