// A capture on the virtual clock: every yield is one frame of the recording and its slice of
// the soundtrack. The demo thread only hands frames over; a pool of encoder threads encodes
// them and a writer writes them in order (host/frame_pipeline.h). PATH ending .mkv or .mp4 is
// made by the ffmpeg program (frames and soundtrack piped in as they come);
// any other PATH is a directory of 000000.png, ... and audio.wav. The same show gives the same
// bytes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/capture_folder.h"
#include "host/capture_progress.h"
#include "host/ffmpeg_process.h"
#include "host/frame_files.h"
#include "host/frame_pipeline.h"
#include "host/frame_yuv.h"
#include "host/host.h"
#include "host/hosts.h"
#include "host/interrupt.h"
#include "host/pipe_writer.h"
#include "host/png_file.h"
#include "platform/ascii_case.h"
#include "platform/exit.h"
#include "platform/machine.h"
#include "platform/machine_wav.h"
#include "platform/whole_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFfmpeg[] = "ffmpeg";
// Frame files written at once: creating a file is mostly the file system's directory work,
// which the writes of neighbouring frames overlap.
constexpr unsigned kFrameWriters = 4;

enum class Format { kDirectory, kMkv, kMp4 };

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n &&
           SameIgnoringCase(std::string_view(text).substr(text.size() - n), suffix);
}

std::string Reason(int error) {
    return std::strerror(error);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void EncodePng(const HostFrame& frame, std::vector<uint8_t>& out) {
    EncodeIndexedPng(HostFrame::kWidth, HostFrame::kHeight, HostFrame::kWidth, frame.pixels.data(),
                     frame.dac, kPngLevelCapture, out);
}

void EncodeVideoSiteYuv(const HostFrame& frame, std::vector<uint8_t>& out) {
    HostFrameToVideoSiteYuv(frame, out);
}

class CaptureHostImpl final : public HostPort {
  public:
    bool Open(const MachineConfig& config, std::string& error) {
        path_ = config.recordPath;
        fps_ = config.fps == 0 ? 70 : config.fps;
        format_ = EndsWithNoCase(path_, ".mp4")   ? Format::kMp4
                  : EndsWithNoCase(path_, ".mkv") ? Format::kMkv
                                                  : Format::kDirectory;
        if (format_ == Format::kDirectory && !DirectoryNameUsable(error)) {
            return false;
        }
        const bool opened =
            format_ == Format::kDirectory ? OpenDirectory(error) : OpenEncoded(error);
        if (opened) {
            progress_.Start(ExpectedFrames(config));
        }
        return opened;
    }

    void OnYield(const VideoCardView& view) override {
        ExitIfInterrupted();
        if (format_ == Format::kDirectory && !folder_.Reserve(frames_)) {
            WriteFailed("cannot write " + (fs::path(path_) / kCaptureMarkerName).string() + ": " +
                        Reason(errno));
            markerFailed_ = true;
            ExitProgram(1);
        }
        if (!pipeline_->Push(view)) {
            ExitProgram(1);  // Shutdown says what failed and what is kept
        }
        progress_.Update(++frames_);
    }

    void OnAudio(const int16_t* stereo, size_t frames) override {
        static_assert(std::endian::native == std::endian::little);  // ffmpeg takes s16le
        if (format_ == Format::kDirectory) {
            wav_.Write(stereo, frames);  // gathered there into a few large writes
        } else {
            // A failure means ffmpeg is gone: the frames' writer reports it.
            audio_->Write(stereo, frames * 4);
        }
    }
    bool AudioDeviceAvailable() override { return true; }

    void Shutdown() override {
        if (done_) {
            return;
        }
        done_ = true;
        // From here on, an interrupt ends at once and takes the temporary files with it.
        InterruptEndsAtOnce(true);
        const bool framesOk = pipeline_->Finish();
        progress_.Done(frames_);
        const uint64_t written = pipeline_->Written();
        if (format_ == Format::kDirectory) {
            FinishDirectory(framesOk && !markerFailed_, written, pipeline_->WrittenAfterGap(),
                            wav_.Close());
        } else {
            FinishEncoded(framesOk);
        }
        InterruptForgetTemporaries();
        InterruptEndsAtOnce(false);
    }

  private:
    uint64_t ExpectedFrames(const MachineConfig& config) const {
        uint64_t end = config.showMicros;
        if (config.endMicros > 0 && (end == 0 || config.endMicros < end)) {
            end = config.endMicros;
        }
        const uint64_t last = MachineFrameAtMicros(end, fps_);
        const uint64_t first = MachineFrameAtMicros(config.startMicros, fps_);
        return end == 0 || last <= first ? 0 : last - first;
    }

    // A PATH naming a video, picture or sound format asks for a file Druml does not write; as a
    // directory of that name it would only surprise.
    bool DirectoryNameUsable(std::string& error) const {
        const std::string extension = fs::path(path_).extension().string();
        static const char* const kNotWritten[] = {
            ".avi", ".mov", ".webm", ".wmv",  ".flv", ".ogv",  ".m4v", ".mpg", ".mpeg", ".ts",
            ".3gp", ".gif", ".png",  ".apng", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp",
            ".pcx", ".tga", ".wav",  ".mp3",  ".ogg", ".flac", ".aac", ".m4a", ".opus"};
        for (const char* name : kNotWritten) {
            if (SameIgnoringCase(extension, name)) {
                error = "--record " + path_ + ": Druml does not write " + extension +
                        " files; it records .mkv (lossless) or .mp4 through ffmpeg, or, for a "
                        "PATH without such an ending, a directory of 000000.png, ... and " +
                        kCaptureAudioName;
                return false;
            }
        }
        return true;
    }

    // A directory Druml may write into: new, empty, or an earlier capture (host/capture_folder.h).
    bool OpenDirectory(std::string& error) {
        if (!folder_.Open(path_, error)) {
            return false;
        }
        if (!frameFiles_.Open(folder_.Descriptor())) {
            error = "cannot record into " + path_ + ": " + Reason(errno);
            return false;
        }
        wavPath_ = (fs::path(path_) / kCaptureAudioName).string();
        if (!wav_.OpenNew(folder_.Descriptor(), kCaptureAudioName, MachineSampleRate(), 2)) {
            error = "cannot record into " + path_ + ": cannot write " + kCaptureAudioName + ": " +
                    Reason(errno);
            return false;
        }
        // Frames beside their names (where files cannot be written unnamed) are written one
        // at a time, so that an interrupt knows the one to remove.
        const bool concurrent = frameFiles_.Concurrent();
        if (!concurrent) {
            InterruptSetFramePrefix((fs::path(path_) / "").string());
        }
        pipeline_ = std::make_unique<FramePipeline>(
            FramePipeline::DefaultEncoders(), concurrent ? kFrameWriters : 1, EncodePng,
            [this, concurrent](uint64_t index, const std::vector<uint8_t>& bytes) {
                if (!concurrent) {
                    InterruptSetFrameInProgress(static_cast<int64_t>(index));
                }
                const std::string name = CaptureFrameName(index);
                const bool ok = frameFiles_.Write(name, bytes.data(), bytes.size());
                if (!ok) {
                    WriteFailed("cannot write " + (fs::path(path_) / name).string() + ": " +
                                Reason(errno));
                }
                if (!concurrent) {
                    InterruptSetFrameInProgress(-1);
                }
                return ok;
            });
        return true;
    }

    bool OpenEncoded(std::string& error) {
        ffmpeg_ = FindProgramOnPath(kFfmpeg);
        if (ffmpeg_.empty()) {
            error = "cannot record " + path_ +
                    ": the ffmpeg program is not on PATH (record to a directory instead)";
            return false;
        }
        partPath_ = PartName(path_);
        // The output is written beside the target and renamed when ffmpeg succeeds, so a
        // failure never leaves a half file under the name asked for. Try that name first; a
        // file already there is not ours to replace.
        const int probe = CreatePartFile(AT_FDCWD, path_);
        if (probe < 0) {
            const int reason = errno;
            error =
                "cannot record " + path_ + ": cannot write " + partPath_ + ": " + Reason(reason);
            if (reason == EEXIST) {
                error += " (a file of that name is in the way; move it or record elsewhere)";
            }
            return false;
        }
        close(probe);
        InterruptAddTemporary(partPath_);
        // A reader gone early must become a write error, not a signal that ends us.
        signal(SIGPIPE, SIG_IGN);
        int audioPipe = -1;
        const std::string fps = std::to_string(fps_);
        const std::string rate = std::to_string(MachineSampleRate());
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-thread_queue_size",
                                         "1024"};
        // clang-format off
        if (format_ == Format::kMkv) {
            // Lossless: the capture's own PNG frames, stored as they are (decoding gives
            // exactly the frames of a directory capture); players show them at 4:3.
            args.insert(args.end(), {
                "-f", "image2pipe", "-framerate", fps, "-c:v", "png", "-i", "pipe:0"});
        } else {
            // For video sites: the encoder threads scale and convert (host/frame_yuv.h), so
            // ffmpeg only encodes.
            args.insert(args.end(), {
                "-probesize", "32", "-analyzeduration", "0",
                "-f", "rawvideo", "-pixel_format", "yuv420p", "-video_size", "1280x960",
                "-framerate", fps, "-i", "pipe:0"});
        }
        // The soundtrack comes in beside the frames, as they come.
        // No probing of a raw input beyond its first bytes: ffmpeg opens its inputs one
        // after the other, and reading far ahead on one would wait for what the other holds up.
        args.insert(args.end(), {
            "-thread_queue_size", "4096", "-probesize", "32", "-analyzeduration", "0",
            "-f", "s16le", "-ar", rate, "-ac", "2", "-i", "pipe:3",
            "-map", "0:v", "-map", "1:a"});
        if (format_ == Format::kMkv) {
            args.insert(args.end(), {"-c:v", "copy", "-aspect", "4:3", "-c:a", "flac"});
        } else {
            args.insert(args.end(), {
                "-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p",
                "-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709",
                "-color_trc", "bt709",
                "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
        }
        args.insert(args.end(), {
            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
            "-map_metadata", "-1",
            "-f", format_ == Format::kMp4 ? "mp4" : "matroska", "-y", FfmpegFile(partPath_)});
        // clang-format on
        if (!SpawnFfmpeg(ffmpeg_, args, encoder_, &videoPipe_, &audioPipe)) {
            error = "cannot record " + path_ + ": cannot start " + ffmpeg_ + ": " + Reason(errno);
            unlink(partPath_.c_str());
            InterruptForgetTemporaries();
            return false;
        }
        InterruptSetChild(encoder_);
        audio_ = std::make_unique<PipeWriter>(audioPipe);
        pipeline_ = std::make_unique<FramePipeline>(
            FramePipeline::DefaultEncoders(), 1,
            format_ == Format::kMkv ? FramePipeline::Encode(EncodePng)
                                    : FramePipeline::Encode(EncodeVideoSiteYuv),
            [this](uint64_t, const std::vector<uint8_t>& bytes) {
                if (WriteAll(videoPipe_, bytes.data(), bytes.size())) {
                    return true;
                }
                WriteFailed("the ffmpeg program stopped taking frames");
                return false;
            });
        return true;
    }

    // The first failure is the one to tell: several writers may fail at once.
    void WriteFailed(const std::string& what) {
        std::lock_guard<std::mutex> lock(writeErrorMutex_);
        if (writeError_.empty()) {
            writeError_ = what;
        }
    }

    void Report(const std::string& what) {
        std::fprintf(stderr, "druml: %s\n", what.c_str());
        MarkOutputFailed();
    }

    // On a terminal the text mode's clear took the line saying where the recording would go:
    // say it again (when there is something to find there). Elsewhere a recording that went
    // well says nothing.
    void SayRecorded() const {
        if (frames_ == 0 || isatty(STDERR_FILENO) != 1) {
            return;
        }
        std::fprintf(stderr, "druml: recorded %llu frames (%.1f s at %u fps) to %s\n",
                     static_cast<unsigned long long>(frames_), static_cast<double>(frames_) / fps_,
                     fps_, path_.c_str());
    }

    void FinishDirectory(bool framesOk, uint64_t written, const std::vector<uint64_t>& after,
                         bool wavOk) {
        // The marker states the frames there: those before a gap and any finished after it.
        uint64_t held = written;
        for (uint64_t index : after) {
            held = std::max(held, index + 1);
        }
        const bool markerOk = folder_.Finish(held);
        if (!markerOk) {
            Report("cannot write " + (fs::path(path_) / kCaptureMarkerName).string() + ": " +
                   Reason(errno));
        }
        if (framesOk && wavOk) {
            if (markerOk) {
                SayRecorded();
            }
            return;
        }
        if (!framesOk) {
            Report("recording " + path_ + " stopped: " + writeError_);
        }
        if (!wavOk) {
            Report("cannot write the soundtrack " + wavPath_ + ": " + Reason(wav_.Error()));
        }
        std::string kept =
            written > 0 ? "frames " + CaptureFrameName(0) + " to " + CaptureFrameName(written - 1)
                        : "";
        // Frames other writers finished after the one that failed are kept too.
        for (uint64_t index : after) {
            kept += (kept.empty() ? "frame " : ", ") + CaptureFrameName(index);
        }
        if (!kept.empty() && wavOk) {
            kept += " and ";
        }
        if (wavOk) {
            kept += std::string(kCaptureAudioName) + " (" + std::to_string(wav_.FramesWritten()) +
                    " sample frames)";
        }
        if (!kept.empty()) {
            std::fprintf(stderr, "druml: what was recorded is kept in %s: %s\n", path_.c_str(),
                         kept.c_str());
        }
    }

    void FinishEncoded(bool framesOk) {
        close(videoPipe_);
        videoPipe_ = -1;
        audio_->Close();
        const bool encoded = WaitForFfmpeg(encoder_);
        InterruptSetChild(0);
        if (!framesOk) {
            Report("recording " + path_ + " stopped: " + writeError_);
        } else if (!encoded) {
            Report("cannot finish " + path_ + ": the ffmpeg program failed (its message is above)");
        }
        std::error_code ec;
        if (framesOk && encoded) {
            if (RenamePartFile(AT_FDCWD, path_)) {
                SayRecorded();
                return;
            }
            Report("cannot finish " + path_ + ": " + Reason(errno));
        }
        // Never discard what was recorded: say where it is.
        InterruptForgetTemporaries();
        if (fs::file_size(partPath_, ec) > 0 && !ec) {
            std::fprintf(stderr, "druml: what was recorded is kept in %s%s\n", partPath_.c_str(),
                         framesOk && encoded ? "" : " (it may end early)");
        } else {
            fs::remove(partPath_, ec);
        }
    }

    std::string path_;
    uint32_t fps_ = 70;
    Format format_ = Format::kDirectory;
    bool done_ = false;
    uint64_t frames_ = 0;
    // What the writer threads use, before the pipeline that stops them.
    CaptureFolder folder_;
    bool markerFailed_ = false;
    FrameFiles frameFiles_;
    std::mutex writeErrorMutex_;
    std::string writeError_;  // set by a writer thread before the pipeline reports failure
    std::unique_ptr<FramePipeline> pipeline_;
    CaptureProgress progress_;
    WavWriter wav_;
    std::string wavPath_;
    std::string ffmpeg_;
    std::string partPath_;
    int videoPipe_ = -1;
    std::unique_ptr<PipeWriter> audio_;
    pid_t encoder_ = 0;
};

}  // namespace

std::unique_ptr<HostPort> CreateCaptureHost(const MachineConfig& config, std::string& error) {
    auto host = std::make_unique<CaptureHostImpl>();
    if (!host->Open(config, error)) {
        return nullptr;
    }
    return host;
}
