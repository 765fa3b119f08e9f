// The machine's clock, timer, audio and yield points. Real time: a steady clock, and the timer
// runs its callback on its own thread at absolute deadlines. Virtual time (a capture, and the
// default before a host is attached, as in tests): the clock moves only at yield points, one
// video frame per yield, and the timer callbacks that fell due run there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A yield point: PresentFrame, each poll of a wait. In a window it hands the newest frame to
// the host (waiting for the host to take the previous one unless unpaced); in a capture it
// emits exactly one video frame and its slice of audio.
void MachineYield();
// Whether the frame the next yield emits will not be seen: it falls before the start of the
// range shown (a pre-roll). Such a frame need not be drawn, only stepped.
bool MachineFrameUnseen();
// The show-clock moment of the newest frame handed to the host (0 before the first).
uint64_t MachineShownFrameMicros();
// Runs `part` (the part of the show that can be sought in: after the music's start) so that a
// seek in real time can take it to any moment: the machine unwinds it from the yield it is
// at, `rewind` puts back what it starts from, and it runs again from its start, unseen and
// unheard up to the moment asked for (the pre-roll of --start), then on in real time.
void MachineRunSeekable(void (*part)(), void (*rewind)());
// Show-clock time since start-up.
uint64_t ShowClockMicros();
// True when the clock is virtual.
bool MachineClockIsVirtual();

// The periodic timer the sound kit offers the program: rate in thousandths of a hertz.
void MachineStartTimer(uint32_t rateMilliHz, void (*tick)());
void MachineStopTimer();

// Audio: the kit's mixer, pulled by whichever sink is open (interleaved stereo, 16-bit). A null
// `stereo` asks it to pass the frames over without producing them (a pre-roll).
using MachineMixFunction = void (*)(int16_t* stereo, size_t frames);
enum class AudioSink { kNone, kDevice, kWavFile, kCapture };
// Whether a real audio device can be opened here (SDL's dummy and disk drivers do not count).
bool MachineAudioDeviceAvailable();
// Why there is no device, as the host's audio library says it (empty when unknown).
std::string MachineAudioDeviceProblem();
// Opens a sink at the machine's sample rate; false when it cannot be opened.
bool MachineOpenAudio(AudioSink sink, const char* wavPath, MachineMixFunction mix);
void MachineCloseAudio();
uint32_t MachineSampleRate();
