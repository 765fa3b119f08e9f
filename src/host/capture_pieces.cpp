// A capture in pieces (host/capture_pieces.h). The show's state lives in process-wide
// variables, so a piece is a process: our own program, started by execv with an argument
// vector (never a shell), recording a range into a folder of its own inside the target. The
// parent only waits, counts and joins: frames are renamed into place in order, the pieces'
// soundtracks and hashes are concatenated, and the marker states the frames at the end.
#include "host/capture_pieces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/capture_folder.h"
#include "host/capture_hashes.h"
#include "host/capture_progress.h"
#include "host/interrupt.h"
#include "platform/ascii_case.h"
#include "platform/machine_setup.h"
#include "platform/machine_wav.h"
#include "platform/whole_file.h"

namespace fs = std::filesystem;

namespace {

// The pieces' own folders, inside the target while they are recorded.
constexpr char kPiecesName[] = "druml-pieces.part";
constexpr size_t kWavHeaderBytes = 44;  // the header WavWriter writes
constexpr uint32_t kSampleRate = 44100;
constexpr char kKeptLine[] = "druml: what was recorded is kept in ";

std::string Reason(int error) {
    return std::strerror(error);
}

// Seconds with six decimals: exactly `micros`, as --start and --end read it.
std::string SecondsText(uint64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu",
                  static_cast<unsigned long long>(micros / 1000000),
                  static_cast<unsigned long long>(micros % 1000000));
    return text;
}

// The moment frame `frame` starts, in whole microseconds: floor(frame x 10^6 / fps), which
// MachineFrameAtMicros maps back to `frame` at any rate up to a million.
uint64_t MicrosOfFrame(uint64_t frame, uint32_t fps) {
    return frame * 1000000 / fps;
}

struct Piece {
    uint64_t first = 0;  // frames [first, end) of the show
    uint64_t end = 0;
    bool last = false;  // runs to the range's end (--end asked for, or the show's own)
    std::string folder;
    std::string log;  // its standard error
    pid_t pid = 0;
    int status = -1;  // as waitpid says, once it has ended
};

pid_t StartPiece(const CapturePieces& job, const Piece& piece) {
    std::vector<std::string> args = {job.program};
    args.insert(args.end(), job.args.begin(), job.args.end());
    args.insert(args.end(), {"--record", piece.folder, "--start",
                             SecondsText(MicrosOfFrame(piece.first, job.fps)), "--jobs", "1"});
    if (!piece.last) {
        args.insert(args.end(), {"--end", SecondsText(MicrosOfFrame(piece.end, job.fps))});
    } else if (job.endMicros > 0) {
        args.insert(args.end(), {"--end", SecondsText(job.endMicros)});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // A piece never outlives the capture it belongs to, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    // The show's console text (from the last piece, which has run all of it, or the one that
    // failed, which has run it up to its failure) and the
    // pieces' messages are kept for the parent, which passes them on when the pieces end.
    const int out = open((piece.log + ".out").c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err =
        open(piece.log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
    }
    execv(job.program.c_str(), argv.data());
    _exit(127);
}

// Frames a piece has written so far, for the progress line.
uint64_t FramesIn(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    uint64_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        count += EndsWithIgnoringCase(entry->d_name, ".png") ? 1 : 0;
    }
    closedir(dir);
    return count;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

class PiecesRun {
  public:
    explicit PiecesRun(const CapturePieces& job) : job_(job) {}

    int Run(std::string& error) {
        if (!folder_.Open(job_.path, error)) {
            return 2;
        }
        piecesPath_ = (fs::path(job_.path) / kPiecesName).string();
        if (mkdirat(folder_.Descriptor(), kPiecesName, 0700) != 0) {
            error = "cannot record into " + job_.path + ": cannot make " + piecesPath_ + ": " +
                    Reason(errno);
            folder_.Finish(0);
            return 2;
        }
        if (!wav_.OpenNew(folder_.Descriptor(), kCaptureAudioName, kSampleRate, 2)) {
            error = "cannot record into " + job_.path + ": cannot write " + kCaptureAudioName +
                    ": " + Reason(errno);
            fs::remove(piecesPath_);
            folder_.Finish(0);
            return 2;
        }
        hashes_.fps = job_.fps;
        hashes_.sampleRate = kSampleRate;
        Split();
        InstallInterruptHandler();
        progress_.Start(job_.expectedEnd - job_.firstFrame);
        for (Piece& piece : pieces_) {
            piece.pid = StartPiece(job_, piece);
            if (piece.pid < 0) {
                const int reason = errno;
                for (const Piece& started : pieces_) {
                    if (started.pid > 0) {
                        kill(started.pid, SIGKILL);
                        waitpid(started.pid, nullptr, 0);
                    }
                }
                return Fail("cannot start " + job_.program + ": " + Reason(reason));
            }
        }
        WaitForPieces();
        return Join();
    }

  private:
    // Consecutive ranges of nearly equal length, at most one a frame.
    void Split() {
        const uint64_t frames = job_.expectedEnd - job_.firstFrame;
        const uint64_t count = std::max<uint64_t>(1, std::min<uint64_t>(job_.jobs, frames));
        for (uint64_t i = 0; i < count; ++i) {
            Piece piece;
            piece.first = job_.firstFrame + frames * i / count;
            piece.end = job_.firstFrame + frames * (i + 1) / count;
            piece.last = i + 1 == count;
            piece.folder = (fs::path(piecesPath_) / std::to_string(i)).string();
            piece.log = piece.folder + ".log";
            pieces_.push_back(piece);
        }
    }

    // Until every piece has ended. A piece that fails ends the pieces after it (the recording
    // stops there, as one made in one piece would); those before it finish.
    void WaitForPieces() {
        size_t running = pieces_.size();
        size_t stopAt = pieces_.size();
        bool forwarded = false;
        while (running > 0) {
            int status = 0;
            const pid_t pid = waitpid(-1, &status, WNOHANG);
            if (pid > 0) {
                for (size_t i = 0; i < pieces_.size(); ++i) {
                    if (pieces_[i].pid != pid) {
                        continue;
                    }
                    pieces_[i].status = status;
                    --running;
                    if (!EndedWell(pieces_[i]) && i < stopAt) {
                        stopAt = i;
                        for (size_t j = i + 1; j < pieces_.size(); ++j) {
                            if (pieces_[j].status < 0) {
                                kill(pieces_[j].pid, SIGTERM);
                            }
                        }
                    }
                }
                continue;
            }
            // A signal sent to us alone must reach the pieces too (Ctrl+C reaches them all).
            if (const int signal = InterruptSignal(); signal != 0 && !forwarded) {
                forwarded = true;
                for (const Piece& piece : pieces_) {
                    if (piece.status < 0) {
                        kill(piece.pid, signal);
                    }
                }
            }
            JoinFinished();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ShowProgress();
        }
    }

    static bool EndedWell(const Piece& piece) {
        return WIFEXITED(piece.status) && WEXITSTATUS(piece.status) == 0;
    }

    void ShowProgress() {
        const auto now = std::chrono::steady_clock::now();
        if (!isatty(STDERR_FILENO) || now < nextCount_) {
            return;
        }
        nextCount_ = now + std::chrono::milliseconds(50);
        uint64_t frames = next_;
        for (size_t i = joined_; i < pieces_.size(); ++i) {
            frames += FramesIn(pieces_[i].folder);
        }
        progress_.Update(frames);
    }

    // What the show said, as the last piece (or the one that failed) said it: that piece has
    // run the show from its start, unseen before its range. Its own folder is named as the
    // recording's. True when it said what it kept, which the caller says instead for the
    // whole recording.
    bool PassOnOutput(const Piece* failed) const {
        std::string text;
        const Piece& told = failed != nullptr ? *failed : pieces_.back();
        if (ReadWhole(told.log + ".out", text) && !text.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (text.back() != '\n' && isatty(STDOUT_FILENO) == 1) {
                std::fputc('\n', stdout);  // the line after it starts a line of its own
            }
            std::fflush(stdout);
        }
        const std::vector<const Piece*> said = {&told};
        bool kept = false;
        for (const Piece* piece : said) {
            if (!ReadWhole(piece->log, text)) {
                continue;
            }
            for (size_t at = 0; at < text.size();) {
                const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
                std::string line = text.substr(at, end - at);
                at = end;
                if (line.rfind(kKeptLine, 0) == 0) {
                    kept = true;
                    continue;
                }
                for (size_t found; (found = line.find(piece->folder)) != std::string::npos;) {
                    line.replace(found, piece->folder.size(), job_.path);
                }
                std::fputs(line.c_str(), stderr);
            }
        }
        return kept;
    }

    int Fail(const std::string& what) {
        progress_.Done(0);
        std::fprintf(stderr, "druml: recording %s stopped: %s; nothing was recorded\n",
                     job_.path.c_str(), what.c_str());
        std::error_code ec;
        fs::remove_all(piecesPath_, ec);
        folder_.Finish(0);
        return 1;
    }

    // The next piece in order into the target: its frames renamed into place, its sound and
    // hashes added. False with joinError_ set when it cannot be (`failed`: a piece that did
    // not end well, whose frames written without a gap are kept, when there are any).
    bool JoinPiece(const Piece& piece, bool failed) {
        CaptureHashes hashes;
        std::string error;
        std::string bytes;
        const std::string hashesPath = (fs::path(piece.folder) / kCaptureHashesName).string();
        const bool read = ReadWhole(hashesPath, bytes) && ParseCaptureHashes(bytes, hashes, error);
        if (failed && !read) {
            return true;  // it wrote nothing whole
        }
        if (!read) {
            joinError_ = "cannot read " + hashesPath;
            return false;
        }
        // A piece holds its whole range (the last may end where the show does).
        if (!failed && !piece.last && hashes.frames.size() != piece.end - piece.first) {
            joinError_ = "a piece of the recording holds " + std::to_string(hashes.frames.size()) +
                         " frames instead of " + std::to_string(piece.end - piece.first);
            return false;
        }
        const int from = open(piece.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (uint64_t k = 0; k < hashes.frames.size(); ++k, ++next_) {
            if (!folder_.Reserve(next_)) {
                joinError_ =
                    "cannot write " + std::string(kCaptureMarkerName) + ": " + Reason(errno);
            } else if (renameat(from, CaptureFrameName(k).c_str(), folder_.Descriptor(),
                                CaptureFrameName(next_).c_str()) != 0) {
                joinError_ = "cannot move " + CaptureFrameName(k) + ": " + Reason(errno);
            }
            if (!joinError_.empty()) {
                close(from);
                return false;
            }
            hashes_.frames.push_back(hashes.frames[k]);
        }
        if (from >= 0) {
            close(from);
        }
        const std::string wavPath = (fs::path(piece.folder) / kCaptureAudioName).string();
        if (ReadWhole(wavPath, bytes) && bytes.size() >= kWavHeaderBytes) {
            // In the writer's own pieces, so that its header follows the samples on disk as a
            // recording in one piece has it, also if this process is killed part-way.
            const auto* samples = reinterpret_cast<const int16_t*>(bytes.data() + kWavHeaderBytes);
            const size_t frames = (bytes.size() - kWavHeaderBytes) / 4;
            constexpr size_t kFramesAtOnce = 16384;
            for (size_t at = 0; at < frames; at += kFramesAtOnce) {
                wav_.Write(samples + at * 2, std::min(kFramesAtOnce, frames - at));
            }
        } else if (!failed) {
            joinError_ = "cannot read " + wavPath;
            return false;
        }
        return true;
    }

    // While later pieces record: the pieces that ended well, in order, as far as they go.
    void JoinFinished() {
        while (joinError_.empty() && joined_ < pieces_.size() && pieces_[joined_].status >= 0 &&
               EndedWell(pieces_[joined_])) {
            if (!JoinPiece(pieces_[joined_], false)) {
                for (const Piece& piece : pieces_) {
                    if (piece.status < 0) {
                        kill(piece.pid, SIGTERM);
                    }
                }
                return;
            }
            ++joined_;
            progress_.Update(next_);
        }
    }

    // The pieces in order, up to the first that did not end well (its frames written without
    // a gap included), then the marker, the hashes and what the show said.
    int Join() {
        InterruptEndsAtOnce(true);
        JoinFinished();
        const Piece* failed = nullptr;
        if (joinError_.empty() && joined_ < pieces_.size()) {
            failed = &pieces_[joined_];
            JoinPiece(*failed, true);
        }
        if (!joinError_.empty()) {
            return JoinFailed(next_, joinError_);
        }
        const uint64_t next = next_;
        WavWriter& wav = wav_;
        const CaptureHashes& all = hashes_;
        progress_.Done(next);
        const bool pieceKept = PassOnOutput(failed);
        const bool wavOk = wav.Close();
        std::error_code ec;
        fs::remove_all(piecesPath_, ec);
        // An interrupted piece says which signal ended it; any other failure is status 1.
        int status = failed == nullptr ? 0 : 1;
        if (failed != nullptr && WIFEXITED(failed->status) && WEXITSTATUS(failed->status) > 128) {
            status = WEXITSTATUS(failed->status);
        }
        if (!wavOk) {
            std::fprintf(stderr, "druml: cannot write the soundtrack %s: %s\n",
                         (fs::path(job_.path) / kCaptureAudioName).string().c_str(),
                         Reason(wav.Error()).c_str());
            status = status == 0 ? 1 : status;
        }
        if (!folder_.Finish(next)) {
            std::fprintf(stderr, "druml: cannot write %s: %s\n",
                         (fs::path(job_.path) / kCaptureMarkerName).string().c_str(),
                         Reason(errno).c_str());
            status = status == 0 ? 1 : status;
        }
        const std::string text = FormatCaptureHashes(all);
        if (!WriteFileWholeAt(folder_.Descriptor(), kCaptureHashesName, text.data(), text.size())) {
            std::fprintf(stderr, "druml: cannot write the capture's hashes %s: %s\n",
                         (fs::path(job_.path) / kCaptureHashesName).string().c_str(),
                         Reason(errno).c_str());
            status = status == 0 ? 1 : status;
        }
        if (pieceKept || !wavOk) {
            std::string kept =
                next > 0 ? "frames " + CaptureFrameName(0) + " to " + CaptureFrameName(next - 1)
                         : "";
            if (wavOk) {
                kept += (kept.empty() ? "" : " and ") + std::string(kCaptureAudioName) + " (" +
                        std::to_string(wav.FramesWritten()) + " sample frames)";
            }
            if (!kept.empty()) {
                std::fprintf(stderr, "%s%s: %s\n", kKeptLine, job_.path.c_str(), kept.c_str());
            }
        }
        if (status == 0 && next > 0 && isatty(STDERR_FILENO) == 1) {
            std::fprintf(stderr, "druml: recorded %llu frames (%.1f s at %u fps) to %s\n",
                         static_cast<unsigned long long>(next),
                         static_cast<double>(next) / job_.fps, job_.fps, job_.path.c_str());
        }
        if (InterruptSignal() != 0) {
            return 128 + InterruptSignal();
        }
        return status;
    }

    // Frames below `joined` are in place and stay; the rest of the pieces go.
    int JoinFailed(uint64_t joined, const std::string& what) {
        progress_.Done(joined);
        std::fprintf(stderr, "druml: recording %s stopped: %s\n", job_.path.c_str(), what.c_str());
        const bool wavOk = wav_.Close();
        std::string kept =
            joined > 0 ? "frames " + CaptureFrameName(0) + " to " + CaptureFrameName(joined - 1)
                       : "";
        if (wavOk) {
            kept += (kept.empty() ? "" : " and ") + std::string(kCaptureAudioName) + " (" +
                    std::to_string(wav_.FramesWritten()) + " sample frames)";
        }
        std::fprintf(stderr, "%s%s: %s\n", kKeptLine, job_.path.c_str(), kept.c_str());
        std::error_code ec;
        fs::remove_all(piecesPath_, ec);
        folder_.Finish(joined);
        const std::string text = FormatCaptureHashes(hashes_);
        WriteFileWholeAt(folder_.Descriptor(), kCaptureHashesName, text.data(), text.size());
        return 1;
    }

    const CapturePieces& job_;
    CaptureFolder folder_;
    std::string piecesPath_;
    std::vector<Piece> pieces_;
    CaptureProgress progress_;
    std::chrono::steady_clock::time_point nextCount_;
    WavWriter wav_;
    CaptureHashes hashes_;   // of the frames joined
    uint64_t next_ = 0;      // frames joined into the target
    size_t joined_ = 0;      // pieces joined
    std::string joinError_;  // why the join stopped
};

}  // namespace

bool CaptureInPiecesSupported(const std::string& path) {
    return !EndsWithIgnoringCase(path, ".mp4") && !EndsWithIgnoringCase(path, ".mkv") &&
           fs::path(path).extension().empty();
}

unsigned CaptureCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    const unsigned cores =
        allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
    return std::max(1u, cores);
}

int RecordInPieces(const CapturePieces& job, std::string& error) {
    PiecesRun run(job);
    return run.Run(error);
}
