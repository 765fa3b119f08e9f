/*
 * Reads a finished recording back into CaptureContents: a hash and a note for each frame, and the
 * soundtrack as 16-bit samples. A directory's frames are decoded with libpng on several threads
 * and its WAV is parsed here; a video goes through two ffmpeg runs, one after the other, whose
 * pipes carry the pictures and then the sound. Both readers clear the contents first and return
 * false when no frame can be had. A PNG or a soundtrack that cannot be decoded becomes a note, and
 * the rest is kept.
 */
#include "host/capture_reader.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/ffmpeg_process.h"
#include "host/frame_hash.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kSampleRate = 44100;
// A frame of a file that is no capture of ours is still read, but never a huge one.
constexpr uint32_t kMostSide = 4096;

std::string FrameName(size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.png", index);
    return name;
}

// The frame that fails is named in the result instead of libpng's words on standard error.
void QuietError(png_structp png, png_const_charp) {
    // libpng requires its error handler not to return: this jumps back to the setjmp in
    // DecodePngRgb with 1, which takes the clean-up branch there.
    png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

// Any PNG as 8-bit RGB (palette, grey and 16-bit widened or narrowed, alpha dropped), through
// libpng's own transforms. False with `note` set when it cannot be decoded.
bool DecodePngRgb(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width,
                  uint32_t& height, std::string& note) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        note = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        note = "cannot be decoded";
        return false;
    }
    // libpng leaves by longjmp; nothing in this frame needs cleaning up but its structs and
    // the file, and the vector is only resized before the rows are read.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        note = "cannot be decoded (not a whole PNG)";
        return false;
    }
    png_init_io(png, file);
    // The limits go in before the header is read, so a picture with a side over 4096 is refused
    // through QuietError before its size is used for an allocation.
    png_set_user_limits(png, kMostSide, kMostSide);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Each row pointer below gets width x 3 bytes of room, 960 for a 320-pixel row. The row size
    // after the transforms must match that, as a larger one would be written past the buffer.
    if (png_get_rowbytes(png, info) != size_t{width} * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        note = "cannot be decoded as RGB";
        return false;
    }
    rgb.resize(size_t{width} * height * 3);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = rgb.data() + size_t{y} * width * 3;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

std::string SizeNote(uint32_t width, uint32_t height) {
    return "it is " + std::to_string(width) + " x " + std::to_string(height) + ", not 320 x 200";
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    // One read from a pipe may return only part of what was asked, and a 320 x 200 frame is 192000
    // bytes, so the loop goes on until all have come. An end of stream before that is a failure.
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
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

uint32_t Little32(const uint8_t* p) {
    // Each byte is widened before its shift, so the top one cannot overflow a signed int. The
    // bytes 44 AC 00 00 (hex) give 68 + 172 x 256 = 44100.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A WAV's data chunk, as far as the file holds it; its format must be 16-bit stereo PCM at
// 44100 Hz, else `note` says what it is.
bool ReadWav(const std::string& path, std::vector<int16_t>& sound, std::string& note) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        note = "audio.wav cannot be opened: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(file);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        note = "audio.wav is not a WAV file";
        return false;
    }
    bool format = false;
    // Walks the chunks after the 12-byte RIFF header. The condition guarantees a whole 8-byte
    // chunk header, so `left` cannot wrap below zero.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Little32(bytes.data() + at + 4);
        const uint8_t* body = bytes.data() + at + 8;
        const size_t left = bytes.size() - at - 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && left >= 16) {
            const uint16_t tag = static_cast<uint16_t>(body[0] | body[1] << 8);
            const uint16_t channels = static_cast<uint16_t>(body[2] | body[3] << 8);
            const uint16_t bits = static_cast<uint16_t>(body[14] | body[15] << 8);
            if (tag != 1 || channels != 2 || bits != 16 || Little32(body + 4) != kSampleRate) {
                note = "audio.wav is not 16-bit stereo PCM at 44100 Hz";
                return false;
            }
            format = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!format) {
                note = "audio.wav has no format before its data";
                return false;
            }
            // The size in the header may exceed what the file holds, so the smaller counts, cut to
            // whole stereo frames of 4 bytes: with 1002 bytes left, 1000 are taken, which makes
            // 500 samples.
            const size_t take = std::min<size_t>(size, left) / 4 * 4;
            sound.resize(take / 2);
            std::memcpy(sound.data(), body, take);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves `at` on by 14. Widening to
        // size_t first keeps a size near 4 GiB from wrapping in 32 bits.
        at += 8 + size_t{size} + (size & 1);
    }
    note = "audio.wav has no data";
    return false;
}

// Collects the child, retrying when a signal interrupts the wait. Only a normal exit with status 0
// counts as success; a child ended by a signal does not.
bool WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads "P6\n<w> <h>\n255\n" as ffmpeg's PPM encoder writes it. False at the end.
bool ReadPpmHeader(int fd, uint32_t& width, uint32_t& height) {
    std::string header;
    int newlines = 0;
    char c;
    // Takes one byte at a time because the pixels follow the third newline directly, and a larger
    // read would swallow some of them. The header of a 320 x 200 frame is 15 bytes; the cap of 64
    // stops on a stream that is not PPM.
    while (newlines < 3 && header.size() < 64) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        header += c;
        newlines += c == '\n';
    }
    unsigned w = 0, h = 0, max = 0;
    if (std::sscanf(header.c_str(), "P6 %u %u %u", &w, &h, &max) != 3 || max != 255 || w == 0 ||
        h == 0 || w > kMostSide || h > kMostSide) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace

bool ReadCaptureDirectory(const std::string& directory, CaptureContents& contents,
                          std::string& error) {
    contents = CaptureContents{};
    size_t count = 0;
    // Counting stops at the first gap: with frames 0, 1 and 3 present, two are read.
    while (fs::is_regular_file(fs::path(directory) / FrameName(count))) {
        ++count;
    }
    if (count == 0) {
        error = directory + " holds no frame " + FrameName(0);
        return false;
    }
    // Sized before the threads start: each index is handed out once by `next`, so the threads
    // write to different elements and need no lock.
    contents.pixels.resize(count);
    contents.notes.resize(count);
    // Frames decode independently: one thread each for the cores there are.
    std::atomic<size_t> next{0};
    auto decode = [&] {
        std::vector<uint8_t> rgb;
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            uint32_t width = 0, height = 0;
            std::string note;
            if (!DecodePngRgb((fs::path(directory) / FrameName(i)).string(), rgb, width, height,
                              note)) {
                contents.notes[i] = FrameName(i) + " " + note;
                continue;
            }
            if (width != kWidth || height != kHeight) {
                // A frame of another size is still hashed. The hash call gets the bytes and their
                // count but not the shape, so the note is what tells a 200 x 320 frame apart.
                contents.notes[i] = FrameName(i) + ": " + SizeNote(width, height);
            }
            contents.pixels[i] = HashRgbPixels(rgb.data(), rgb.size());
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when it does not know; the clamp makes that 1. The calling
    // thread decodes too, so 8 cores start 7 threads.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned t = 1; t < cores; ++t) {
        threads.emplace_back(decode);
    }
    decode();
    for (std::thread& thread : threads) {
        thread.join();
    }
    const fs::path wav = fs::path(directory) / "audio.wav";
    if (fs::exists(wav)) {
        contents.hasSound = ReadWav(wav.string(), contents.sound, contents.soundNote);
    } else {
        contents.soundNote = "there is no audio.wav";
    }
    return true;
}

bool ReadCaptureVideo(const std::string& ffmpeg, const std::string& path, CaptureContents& contents,
                      std::string& error) {
    contents = CaptureContents{};
    // Every frame as stored (no frame dropped or doubled to make a constant rate), as PPM:
    // each says its size.
    const std::vector<std::string> videoArgs = {
        "-nostdin", "-hide_banner", "-loglevel", "error",       "-i",    FfmpegFile(path),
        "-map",     "0:v:0",        "-fps_mode", "passthrough", "-f",    "image2pipe",
        "-c:v",     "ppm",          "-pix_fmt",  "rgb24",       "pipe:1"};
    pid_t pid = 0;
    int fd = -1;
    if (!SpawnFfmpeg(ffmpeg, videoArgs, pid, nullptr, nullptr, &fd)) {
        error = "cannot start " + ffmpeg + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    while (ReadPpmHeader(fd, width, height)) {
        rgb.resize(size_t{width} * height * 3);
        if (!ReadAll(fd, rgb.data(), rgb.size())) {
            break;
        }
        contents.pixels.push_back(HashRgbPixels(rgb.data(), rgb.size()));
        contents.notes.push_back(width != kWidth || height != kHeight ? SizeNote(width, height)
                                                                      : std::string());
    }
    // Closed before the wait: if the loop stopped early, ffmpeg could still be blocked writing to
    // a full pipe, and waiting for it first would never end.
    close(fd);
    const bool videoOk = WaitForExit(pid);
    if (contents.pixels.empty()) {
        error = "cannot read " + path + " as a video" +
                (videoOk ? ": it holds no frames" : " (ffmpeg's message is above)");
        return false;
    }
    // Naming the first audio stream makes ffmpeg fail on a video without one, which ends up below
    // as no sound and a note, not as an error.
    const std::vector<std::string> soundArgs = {
        "-nostdin", "-hide_banner", "-loglevel", "error", "-i",        FfmpegFile(path), "-map",
        "0:a:0",    "-f",           "s16le",     "-c:a",  "pcm_s16le", "pipe:1"};
    if (!SpawnFfmpeg(ffmpeg, soundArgs, pid, nullptr, nullptr, &fd)) {
        error = "cannot start " + ffmpeg + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    contents.hasSound = WaitForExit(pid);
    if (contents.hasSound) {
        // Whole 16-bit samples only: 7 bytes would give 3.
        contents.sound.resize(bytes.size() / 2);
        std::memcpy(contents.sound.data(), bytes.data(), contents.sound.size() * 2);
    } else {
        contents.soundNote = "its sound cannot be read (ffmpeg's message is above)";
    }
    return true;
}
