// A capture on the virtual clock: every yield is one frame of the show (at 70 Hz) and its slice
// of the soundtrack; the recording's frames at its own rate are the show's frames on screen at
// their moments (host/capture_rate.h), so a yield gives none, one or several of them. The demo
// thread only hands frames over; a pool of encoder threads encodes
// them and a writer writes them in order (host/frame_pipeline.h). PATH ending .mkv or .mp4 is
// made by the ffmpeg program (frames and soundtrack piped in as they come);
// any other PATH is a directory of 000000.png, ... and audio.wav. The same show gives the same
// bytes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture_folder.h"
#include "host/capture_hashes.h"
#include "host/capture_progress.h"
#include "host/capture_rate.h"
#include "host/ffmpeg_process.h"
#include "host/frame_files.h"
#include "host/frame_hash.h"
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
constexpr size_t kPipeChunkFrames = 4096;  // sample frames given to ffmpeg's pipe at once
constexpr unsigned kVideoSiteSlots = 24;   // video site frames in flight in Druml, at most
// x264's frame threads. Its default (one and a half a core) is slower here and its memory grows
// with them: 3,000 frames of the show on a 15-core machine took 5.1-6.2 s and 469 MB with the
// default, 3.2-3.3 s and 218 MB with 6, 3.6-3.9 s with 8, 4.2-4.5 s with 4.
constexpr char kX264Threads[] = "6";

enum class Format { kDirectory, kMkv, kMp4 };

std::string Reason(int error) {
    return std::strerror(error);
}

void EncodePng(const HostFrame& frame, FramePipeline::Encoded& out) {
    EncodeIndexedPng(HostFrame::kWidth, HostFrame::kHeight, HostFrame::kWidth, frame.pixels.data(),
                     frame.dac, kPngLevelCapture, out.bytes);
    out.hash = HashHostFrame(frame);
}

void EncodeVideoSiteYuv(const HostFrame& frame, FramePipeline::Encoded& out) {
    HostFrameToVideoSiteYuv(frame, out.bytes);
    out.hash = HashHostFrame(frame);
}

std::string ReadHead(const std::string& path, size_t bytes) {
    std::string head(bytes, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    const ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return head;
}

class CaptureHostImpl final : public HostPort {
  public:
    ~CaptureHostImpl() override { StopWatch(); }

    bool Open(const MachineConfig& config, std::string& error) {
        path_ = config.recordPath;
        fps_ = config.fps == 0 ? kShowFps : config.fps;
        // HostStart sets the machine's range to the show frames this needs.
        range_ = CaptureRangeOf(config.startMicros, config.endMicros, fps_, MachineSampleRate());
        showFrame_ = range_.showFirst;
        next_ = range_.first;
        sampleAt_ = CaptureFirstSample(range_.showFirst, kShowFps, MachineSampleRate());
        soundAt_ = range_.firstSample;
        soundFrame_ = range_.first;
        format_ = EndsWithIgnoringCase(path_, ".mp4")   ? Format::kMp4
                  : EndsWithIgnoringCase(path_, ".mkv") ? Format::kMkv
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

    // This yield's show frame (showFrame_) is on screen from its moment to the next one's: it
    // is every recording frame whose moment falls in between.
    void OnYield(const VideoCardView& view) override {
        ExitIfInterrupted();
        const uint64_t until = CaptureFirstFrameFrom(++showFrame_, fps_);
        for (; next_ < until && (range_.end == 0 || next_ < range_.end); ++next_) {
            if (format_ == Format::kDirectory && !folder_.Reserve(frames_)) {
                WriteFailed("cannot write " + (fs::path(path_) / kCaptureMarkerName).string() +
                            ": " + Reason(errno));
                markerFailed_ = true;
                ExitProgram(1);
            }
            if (!pipeline_->Push(view)) {  // a frame shown again is not copied again
                ExitProgram(1);            // Shutdown says what failed and what is kept
            }
            progress_.Update(++frames_);
        }
        KeepSound();
    }

    // The show's sound in the order it is mixed, from the first sample of the first show frame
    // recorded; only the recording's samples are kept (a show frame's slice may begin before
    // the first recording frame's or end after the last one's).
    void OnAudio(const int16_t* stereo, size_t frames) override {
        static_assert(std::endian::native == std::endian::little);  // ffmpeg takes s16le
        const uint64_t begin = sampleAt_;
        const uint64_t end = begin + frames;
        sampleAt_ = end;
        const uint64_t from = std::max(begin, range_.firstSample);
        const uint64_t to = range_.endSample == 0 ? end : std::min(end, range_.endSample);
        if (from >= to) {
            return;
        }
        stereo += (from - begin) * 2;
        // Kept until the frames it belongs to are handed over: a yield that ends the recording
        // before its frame (an interrupt) leaves none of its sound behind either.
        pending_.insert(pending_.end(), stereo, stereo + (to - from) * 2);
    }
    bool AudioDeviceAvailable() override { return true; }

    // The sound waiting that belongs to the frames handed over, into the soundtrack.
    void KeepSound() {
        const uint64_t bound = CaptureFirstSample(next_, fps_, MachineSampleRate());
        const size_t frames = static_cast<size_t>(
            std::min<uint64_t>(pending_.size() / 2, bound > soundAt_ ? bound - soundAt_ : 0));
        if (frames == 0) {
            return;
        }
        const int16_t* stereo = pending_.data();
        HashSlices(stereo, frames);
        if (format_ == Format::kDirectory) {
            wav_.Write(stereo, frames);  // gathered there into a few large writes
        } else {
            // Gathered too: the pipe's thread is woken a few times a second instead of once a
            // frame by the demo thread, and ffmpeg gets the sound in pieces of a tenth of a
            // second, so that its muxer never holds many frames waiting for it.
            pipeAudio_.insert(pipeAudio_.end(), stereo, stereo + frames * 2);
            if (pipeAudio_.size() >= kPipeChunkFrames * 2) {
                FlushPipeAudio();
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(frames * 2));
    }

    void FlushPipeAudio() {
        if (audio_ && !pipeAudio_.empty()) {
            // A failure means ffmpeg is gone: the frames' writer reports it.
            audio_->Write(pipeAudio_.data(), pipeAudio_.size() * 2);
        }
        pipeAudio_.clear();
    }

    void Shutdown() override {
        if (done_) {
            return;
        }
        done_ = true;
        KeepSound();  // a write that failed part-way through a yield's frames
        // From here on, a first interrupt only says that a second one stops at once.
        InterruptEndsAtOnce(true);
        const bool framesOk = pipeline_->Finish();
        progress_.Done(frames_);
        const uint64_t written = pipeline_->Written();
        if (format_ == Format::kDirectory) {
            FinishDirectory(framesOk && !markerFailed_, written, pipeline_->WrittenAfterGap(),
                            wav_.Close());
            WriteHashes(written);
        } else {
            FlushPipeAudio();
            if (FinishEncoded(framesOk)) {
                WriteHashes(written);
            }
        }
        InterruptForgetTemporaries();
        InterruptEndsAtOnce(false);
    }

  private:
    // Each recording frame's slice of the soundtrack, hashed as its samples come (they may come
    // before or after the frame itself).
    void HashSlices(const int16_t* stereo, size_t frames) {
        while (frames > 0) {
            const uint64_t sliceEnd =
                CaptureFirstSample(soundFrame_ + 1, fps_, MachineSampleRate());
            const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, sliceEnd - soundAt_));
            slice_.Add(stereo, n);
            stereo += n * 2;
            frames -= n;
            soundAt_ += n;
            if (soundAt_ == sliceEnd) {
                TakeSlice();
            }
        }
    }

    void TakeSlice() {
        FrameHashes hashes;
        hashes.sound = slice_.Take(hashes.samples);
        hashes_.push_back(hashes);  // the pixels' hash comes from the writer
        ++soundFrame_;
    }

    void KeepPixelHash(uint64_t index, uint64_t hash) {
        std::lock_guard<std::mutex> lock(pixelHashesMutex_);
        if (pixelHashes_.size() <= index) {
            pixelHashes_.resize(index + 1);
        }
        pixelHashes_[index] = hash;
    }

    // The hashes of the frames that reached the file without a gap, for `druml-tool verify`.
    void WriteHashes(uint64_t written) {
        // The show's end cuts the last frame's slice short (or one cut short by an interrupt).
        while (hashes_.size() < frames_) {
            TakeSlice();
        }
        CaptureHashes hashes;
        hashes.fps = fps_;
        hashes.sampleRate = MachineSampleRate();
        const uint64_t count = std::min<uint64_t>({written, hashes_.size(), pixelHashes_.size()});
        hashes.frames.assign(hashes_.begin(), hashes_.begin() + static_cast<ptrdiff_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            hashes.frames[i].pixels = pixelHashes_[i];
        }
        const std::string text = FormatCaptureHashes(hashes);
        const bool ok = format_ == Format::kDirectory
                            ? WriteFileWholeAt(folder_.Descriptor(), kCaptureHashesName,
                                               text.data(), text.size())
                            : WriteFileWhole(hashesPath_, text.data(), text.size());
        if (!ok) {
            Report("cannot write the capture's hashes " + HashesPath() + ": " + Reason(errno));
        }
    }

    std::string HashesPath() const {
        return format_ == Format::kDirectory ? (fs::path(path_) / kCaptureHashesName).string()
                                             : hashesPath_;
    }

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
            [this, concurrent](uint64_t index, const FramePipeline::Encoded& encoded) {
                if (!concurrent) {
                    InterruptSetFrameInProgress(static_cast<int64_t>(index));
                }
                const std::string name = CaptureFrameName(index);
                const bool ok = frameFiles_.Write(name, encoded.bytes.data(), encoded.bytes.size());
                if (ok) {
                    KeepPixelHash(index, encoded.hash);
                } else {
                    WriteFailed("cannot write " + (fs::path(path_) / name).string() + ": " +
                                Reason(errno));
                }
                if (!concurrent) {
                    InterruptSetFrameInProgress(-1);
                }
                return ok;
            });
        pipeline_->SetWaitCheck(ExitIfInterrupted);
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
        hashesPath_ = path_ + kCaptureHashesSuffix;
        if (fs::exists(fs::symlink_status(hashesPath_)) &&
            !IsCaptureHashesText(ReadHead(hashesPath_, 64))) {
            error = "cannot record " + path_ + ": " + hashesPath_ +
                    " is in the way (it is not a capture's hashes; move it or record elsewhere)";
            unlink(partPath_.c_str());
            return false;
        }
        InterruptSetUnfinished(partPath_);
        // A reader gone early must become a write error, not a signal that ends us.
        signal(SIGPIPE, SIG_IGN);
        int audioPipe = -1;
        const std::string fps = std::to_string(fps_);
        const std::string rate = std::to_string(MachineSampleRate());
        // Frames waiting in ffmpeg's input queue: PNGs are small, but a video site's frames
        // are not, and a long queue of them was most of ffmpeg's memory.
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-thread_queue_size",
                                         format_ == Format::kMkv ? "1024" : "16"};
        // clang-format off
        if (format_ == Format::kMkv) {
            // Lossless: the capture's own PNG frames, stored as they are (decoding gives
            // exactly the frames of a directory capture); players show them at 4:3.
            args.insert(args.end(), {
                "-f", "image2pipe", "-framerate", fps, "-c:v", "png", "-i", "pipe:0"});
        } else {
            // For video sites: the encoder threads scale and convert (host/frame_yuv.h), so
            // ffmpeg only encodes. (Sent at 320 x 200 and scaled by ffmpeg, the show took
            // 17.8-19.5 s against 14.7-17.0 s: its scaler runs on the thread that feeds x264.)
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
            // A fixed B-frame pattern: x264's choice of one runs on its lookahead thread, which
            // was what held the frame threads up (the whole show 10.8-11.3 s against
            // 13.3-14.3 s, the file 0.4 % larger).
            args.insert(args.end(), {
                "-c:v", "libx264", "-preset", "superfast", "-threads", kX264Threads, "-crf", "18", "-pix_fmt", "yuv420p",
                "-x264-params", "b-adapt=0",
                "-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709",
                "-color_trc", "bt709",
                "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
        }
        args.insert(args.end(), {
            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
            "-map_metadata", "-1",
            "-f", format_ == Format::kMp4 ? "mp4" : "matroska", "-y", FfmpegFile(partPath_)});
        // clang-format on
        int messages = -1;
        if (!SpawnFfmpeg(ffmpeg_, args, encoder_, &videoPipe_, &audioPipe, nullptr, &messages)) {
            error = "cannot record " + path_ + ": cannot start " + ffmpeg_ + ": " + Reason(errno);
            unlink(partPath_.c_str());
            InterruptForgetTemporaries();
            return false;
        }
        InterruptSetChild(encoder_);
        messages_ = std::make_unique<FfmpegMessages>(messages);
        watch_ = std::thread(&CaptureHostImpl::WatchEncoder, this);
        audio_ = std::make_unique<PipeWriter>(audioPipe);
        // A video site's frame is 1.84 MB: a few dozen in flight, whatever the cores.
        pipeline_ = std::make_unique<FramePipeline>(
            FramePipeline::DefaultEncoders(), 1,
            format_ == Format::kMkv ? FramePipeline::Encode(EncodePng)
                                    : FramePipeline::Encode(EncodeVideoSiteYuv),
            [this](uint64_t index, const FramePipeline::Encoded& encoded) {
                if (WriteAllBytes(videoPipe_, encoded.bytes.data(), encoded.bytes.size())) {
                    KeepPixelHash(index, encoded.hash);
                    sent_.fetch_add(1, std::memory_order_relaxed);
                    return true;
                }
                WriteFailed("the ffmpeg program stopped taking frames");
                return false;
            },
            format_ == Format::kMp4 ? kVideoSiteSlots : 0);
        // Waiting for a stalled encoder must not keep an interrupt from being acted on.
        pipeline_->SetWaitCheck(ExitIfInterrupted);
        return true;
    }

    // ffmpeg does not end by itself when it cannot write its output (a full disk): it waits for
    // inputs it no longer reads, while we wait for it to take them. An encoder that has said an
    // error and then does nothing (no processor time, no read or write) for half a second, or
    // one that does nothing for a second once we are interrupted (stopped by a signal, say),
    // is killed: our writes then fail and the
    // recording ends, keeping what it wrote.
    void WatchEncoder() {
        using Clock = std::chrono::steady_clock;
        uint64_t last = ~uint64_t{0};
        Clock::time_point since = Clock::now();
        std::unique_lock<std::mutex> lock(watchMutex_);
        while (!watchStop_) {
            watchWake_.wait_for(lock, std::chrono::milliseconds(100));
            const uint64_t progress =
                FfmpegActivity(encoder_) + sent_.load(std::memory_order_relaxed);
            const Clock::time_point now = Clock::now();
            if (progress != last) {
                last = progress;
                since = now;
                continue;
            }
            std::string reason;
            if (now - since >= std::chrono::milliseconds(500) && messages_->Any()) {
                reason = "the ffmpeg program stopped: " + messages_->Last();
            } else if (now - since >= std::chrono::seconds(1) && InterruptSignal() != 0) {
                reason = "the ffmpeg program did nothing for a second after the interrupt";
            } else {
                continue;
            }
            WriteFailed(reason);
            encoderKilled_ = true;
            kill(encoder_, SIGKILL);  // not yet reaped: Shutdown stops this thread first
            return;
        }
    }

    void StopWatch() {
        if (!watch_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(watchMutex_);
            watchStop_ = true;
        }
        watchWake_.notify_all();
        watch_.join();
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

    // True when the video is finished under its name.
    bool FinishEncoded(bool framesOk) {
        close(videoPipe_);
        videoPipe_ = -1;
        audio_->Close();
        WaitUntilFfmpegExits(encoder_);
        StopWatch();
        const bool encoded = WaitForFfmpeg(encoder_) && !encoderKilled_;
        InterruptSetChild(0);
        messages_->Join();
        if (encoded) {
            InterruptUnfinishedIsComplete();
        }
        if (!framesOk || encoderKilled_) {
            Report("recording " + path_ + " stopped: " + writeError_);
        } else if (!encoded) {
            Report("cannot finish " + path_ + ": the ffmpeg program failed (its message is above)");
        }
        std::error_code ec;
        if (framesOk && encoded) {
            // The hashes of the video this one replaces would no longer describe it.
            fs::remove(hashesPath_, ec);
            if (RenamePartFile(AT_FDCWD, path_)) {
                SayRecorded();
                return true;
            }
            Report("cannot finish " + path_ + ": " + Reason(errno));
        }
        // Never discard what was recorded: say where it is.
        InterruptForgetTemporaries();
        if (fs::file_size(partPath_, ec) > 0 && !ec) {
            std::fprintf(stderr, "druml: what was recorded is kept in %s%s\n", partPath_.c_str(),
                         encoderKilled_ ? " (incomplete: the ffmpeg program was stopped before it "
                                          "finished it, so players may not read it)"
                         : framesOk && encoded ? ""
                                               : " (it may end early)");
        } else {
            fs::remove(partPath_, ec);
        }
        return false;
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
    std::mutex pixelHashesMutex_;
    std::vector<uint64_t> pixelHashes_;  // by frame, from the writers
    std::vector<FrameHashes> hashes_;    // by frame: its sound, on the demo thread
    SoundSliceHash slice_;               // the sound so far of frame soundFrame_
    // The recording's frames and sound, and where the show is: the show frame of the next
    // yield, the recording frame pushed next, the sample frame the next sound begins at, and
    // the recording frame whose sound is being hashed and its next sample frame (all counted
    // from the start of the show).
    CaptureRange range_;
    uint64_t showFrame_ = 0;
    uint64_t next_ = 0;
    uint64_t sampleAt_ = 0;
    uint64_t soundFrame_ = 0;
    uint64_t soundAt_ = 0;
    std::vector<int16_t> pending_;  // interleaved stereo from sample frame soundAt_ on
    std::unique_ptr<FramePipeline> pipeline_;
    CaptureProgress progress_;
    WavWriter wav_;
    std::string wavPath_;
    std::string ffmpeg_;
    std::string partPath_;
    std::string hashesPath_;
    int videoPipe_ = -1;
    std::unique_ptr<PipeWriter> audio_;
    std::vector<int16_t> pipeAudio_;  // interleaved stereo not yet given to audio_
    pid_t encoder_ = 0;
    std::unique_ptr<FfmpegMessages> messages_;
    std::atomic<uint64_t> sent_{0};  // frames ffmpeg took, for the watch
    std::thread watch_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchStop_ = false;
    std::atomic<bool> encoderKilled_{false};
};

}  // namespace

std::unique_ptr<HostPort> CreateCaptureHost(const MachineConfig& config, std::string& error) {
    auto host = std::make_unique<CaptureHostImpl>();
    if (!host->Open(config, error)) {
        return nullptr;
    }
    return host;
}
