// A capture directory and what shows that Druml wrote it. A marker file in it says so and how
// many frames it may hold; a directory is taken as an earlier capture only when its marker
// says so and every file in it is one the marker accounts for (its frames, audio.wav, their
// parts). Anything else that is not empty is the user's and is refused before anything is
// written. While a recording writes into the directory it holds a lock on it, which ends
// with the process however it ends.
#pragma once
#include <cstdint>
#include <string>

constexpr char kCaptureMarkerName[] = "druml-capture.txt";
constexpr char kCaptureAudioName[] = "audio.wav";
// The folder of a recording made in pieces (host/capture_pieces.h) that holds the pieces while
// they are recorded; one left by a recording that was killed is removed with it.
constexpr char kCapturePiecesName[] = "druml-pieces.part";

// NNNNNN.png, as the frames are named.
std::string CaptureFrameName(uint64_t index);

class CaptureFolder {
  public:
    CaptureFolder() = default;
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;
    ~CaptureFolder();

    // Makes `path` ready for a new recording: created when missing; when it is an earlier
    // capture, its frames and audio.wav are removed. False with `error` set (what is wrong,
    // for "druml: ..."), having changed nothing in a directory that was there.
    bool Open(const std::string& path, std::string& error);
    // The open directory, for writing its files relative to it.
    int Descriptor() const { return fd_; }
    // Before frame `index` is written: the marker accounts for it (and a few after it).
    // False with errno set when the marker cannot be written.
    bool Reserve(uint64_t index);
    // The recording is over: the marker states the frames it holds, 0 to `frames` - 1.
    bool Finish(uint64_t frames);

  private:
    bool WriteMarker(uint64_t frames, bool finished);
    bool RemoveEarlierCapture(const std::string& path, std::string& error);
    int fd_ = -1;
    uint64_t reserved_ = 0;  // frames the marker accounts for
};
