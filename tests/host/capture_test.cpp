// What a host would show: a frame presented through the display layer, seen through the DAC,
// in a capture directory and in the headless host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/vbe.h"
#include "host/capture_hashes.h"
#include "host/frame_hash.h"
#include "host/frame_pipeline.h"
#include "host/host.h"
#include "host/hosts.h"
#include "platform/machine.h"
#include "platform/machine_setup.h"
#include "platform/pc.h"
#include "platform/show_control.h"

namespace fs = std::filesystem;

namespace {

// Presents known frames through the display layer and compares what the hosts produce: numbered
// PNG files with a WAV, a video file, or the RGB the headless host shows. TestPalette and
// TestFrame make predictable input, Expand gives the expected 8-bit colour, and ReadIndexedPng and
// ReadBytes read results back. The HostFrames fixture sets up a powered-on machine in 320x200
// before each test, and Record runs a whole host session, so its files are finished when it
// returns. The FramePipeline test needs no host and feeds the pipeline directly with fake encode
// and write functions.
struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<png_color> palette;
};

// Returns true only for an 8-bit palette image. A libpng error jumps back to the setjmp, which
// then returns nonzero and skips the body, so failure and success share the clean-up below and ok
// stays false.
bool ReadIndexedPng(const std::string& path, Png& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8 &&
            png_get_PLTE(png, info, &palette, &count) == PNG_INFO_PLTE) {
            // The palette pointer refers to memory owned by info, so the entries are copied before
            // info is destroyed.
            out.palette.assign(palette, palette + count);
            out.indices.resize(size_t{out.width} * out.height);
            for (uint32_t y = 0; y < out.height; ++y) {
                png_read_row(png, out.indices.data() + size_t{y} * out.width, nullptr);
            }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A palette with the DAC's extremes (0, 1, 31, 32, 63) and a frame that uses each entry.
void TestPalette(uint8_t* palette) {
    // All three channels repeat every 64 entries, so entry 64 equals entry 0. Entry 10 is 10, 53
    // and 70 & 63 = 6.
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i & 63);
        palette[i * 3 + 1] = static_cast<uint8_t>(63 - (i & 63));
        palette[i * 3 + 2] = static_cast<uint8_t>((i * 7) & 63);
    }
}

// The pixel at x, y is x + 3y + shift modulo 256. A row of 320 pixels therefore covers all 256
// indices, and a different shift changes every pixel, which lets a test tell frame k from its
// neighbours.
void TestFrame(std::vector<uint8_t>& frame, int shift) {
    frame.resize(320 * 200);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i % 320 + i / 320 * 3 + shift);
    }
}

// Widens a 6-bit DAC value to 8 bits by repeating its top two bits at the bottom: 63 becomes 252 |
// 3 = 255 and 32 becomes 128 | 2 = 130. The shift alone would stop at 252.
uint8_t Expand(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

class HostFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        HostShutdown();
        ResetDisplay();  // a mode already set is not set again: forget the last test's
        PcPowerOn("vga");
        InitDisplay();
        SetScreenMode(320, 200, 8);
        TestPalette(palette_);
        UploadPalette(palette_);
        dir_ = fs::temp_directory_path() / ("druml_capture_" + std::to_string(getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        HostShutdown();
        ResetDisplay();
        fs::remove_all(dir_);
    }
    // Presents `frames` frames into a capture at `fps`.
    void Record(const fs::path& dir, int frames, uint32_t fps) {
        MachineConfig config;
        config.mode = MachineMode::kRecord;
        config.recordPath = dir.string();
        config.fps = fps;
        std::string error;
        ASSERT_TRUE(HostStart(config, error)) << error;
        std::vector<uint8_t> frame;
        for (int k = 0; k < frames; ++k) {
            TestFrame(frame, k);
            PresentFrame(frame.data());
        }
        HostShutdown();
    }
    uint8_t palette_[768];
    fs::path dir_;
};

TEST_F(HostFrames, CaptureWritesOnePngPerYieldAndTheirAudio) {
    Record(dir_, 7, 70);
    std::vector<uint8_t> frame;
    for (int k = 0; k < 7; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", k);
        Png png;
        ASSERT_TRUE(ReadIndexedPng((dir_ / name).string(), png)) << name;
        ASSERT_EQ(png.width, 320u);
        ASSERT_EQ(png.height, 200u);
        TestFrame(frame, k);
        EXPECT_EQ(png.indices, frame) << name;
        ASSERT_EQ(png.palette.size(), 256u);
        for (int i : {0, 1, 31, 32, 63, 64, 255}) {
            EXPECT_EQ(png.palette[i].red, Expand(palette_[i * 3])) << i;
            EXPECT_EQ(png.palette[i].green, Expand(palette_[i * 3 + 1])) << i;
            EXPECT_EQ(png.palette[i].blue, Expand(palette_[i * 3 + 2])) << i;
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "000007.png"));
    // 7 frames at 70 fps: 4410 samples, silence since nothing mixes.
    const std::vector<uint8_t> wav = ReadBytes(dir_ / "audio.wav");
    ASSERT_EQ(wav.size(), 44u + 7 * 630 * 4);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[22], 2);                     // stereo
    EXPECT_EQ(wav[24] | wav[25] << 8, 44100);  // rate
    EXPECT_EQ(wav[34], 16);                    // bits
}

std::string FrameName(uint64_t index) {
    char name[24];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return name;
}

// The sample frames mixed so far, as a ramp: each sample frame says where it is in the show.
uint32_t RampAt = 0;
void RampMix(int16_t* stereo, size_t frames) {
    if (!stereo) {
        RampAt += static_cast<uint32_t>(frames);  // passed over (before a range)
        return;
    }
    for (size_t i = 0; i < frames; ++i, ++RampAt) {
        stereo[i * 2] = static_cast<int16_t>(RampAt);
        stereo[i * 2 + 1] = static_cast<int16_t>(RampAt >> 16);
    }
}

std::vector<uint32_t> WavRamp(const fs::path& path) {
    const std::vector<uint8_t> wav = ReadBytes(path);
    std::vector<uint32_t> ramp;
    for (size_t i = 44; i + 4 <= wav.size(); i += 4) {
        ramp.push_back(
            static_cast<uint32_t>(wav[i] | wav[i + 1] << 8 | wav[i + 2] << 16 | wav[i + 3] << 24));
    }
    return ramp;
}

// At any rate each recording frame is the show frame on screen at its moment (the newest one
// presented at or before it) and the soundtrack is the show's, sample for sample; a range is
// the same frames and sound as the whole recording at that rate.
TEST_F(HostFrames, ARecordingAtAnyRateShowsTheShowsFrameAtEachMomentWithTheSameSound) {
    constexpr int kShowFrames = 40;  // 40 distinct frames of the show at 70 Hz
    struct Case {
        uint32_t fps;
        uint64_t startMicros;
        std::vector<std::pair<int, int>> frames;  // recording frame, show frame it shows
    };
    const Case cases[] = {
        {70, 0, {{0, 0}, {1, 1}, {39, 39}}},
        {60, 0, {{5, 5}, {6, 7}, {7, 8}, {34, 39}}},  // 0.1 s: show frame 7 is on at 6's moment
        {100, 0, {{9, 6}, {10, 7}, {11, 7}, {57, 39}}},
        {24, 0, {{11, 32}, {12, 35}, {13, 37}}},
        {1, 0, {{0, 0}}},
        {240, 0, {{0, 0}, {3, 0}, {4, 1}, {24, 7}, {137, 39}}},
        // From 0.016 s: frame 1 at 60 (0.0167 s) shows show frame 1, begun at 0.0143 s.
        {60, 16000, {{1, 1}, {6, 7}}},
        {24, 250000, {{6, 17}, {12, 35}}},
        {100, 100000, {{10, 7}, {11, 7}, {57, 39}}},
    };
    std::vector<uint8_t> frame;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps from " + std::to_string(c.startMicros));
        fs::remove_all(dir_);
        MachineConfig config;
        config.mode = MachineMode::kRecord;
        config.recordPath = dir_.string();
        config.fps = c.fps;
        config.startMicros = c.startMicros;
        std::string error;
        ASSERT_TRUE(HostStart(config, error)) << error;
        RampAt = 0;
        ASSERT_TRUE(MachineOpenAudio(AudioSink::kCapture, nullptr, RampMix));
        for (int i = 0; i < kShowFrames; ++i) {
            TestFrame(frame, i);
            PresentFrame(frame.data());
        }
        HostShutdown();

        // Frames [first, ceil(40 x fps / 70)) of the whole recording, numbered from 0.
        const uint64_t first = MachineFrameAtMicros(c.startMicros, c.fps);
        const uint64_t end = (uint64_t{kShowFrames} * c.fps + 69) / 70;
        for (uint64_t k = first; k < end; ++k) {
            Png png;
            ASSERT_TRUE(ReadIndexedPng((dir_ / FrameName(k - first)).string(), png)) << k;
            const uint64_t show = k * 70 / c.fps;
            TestFrame(frame, static_cast<int>(show));
            ASSERT_EQ(png.indices[0], show) << "frame " << k;  // each show frame's first pixel
            ASSERT_TRUE(png.indices == frame) << "frame " << k;
        }
        for (const auto& [k, show] : c.frames) {
            ASSERT_EQ(static_cast<uint64_t>(show), k * 70 / c.fps) << "the table, frame " << k;
        }
        EXPECT_FALSE(fs::exists(dir_ / FrameName(end - first)));
        // The show's sound from the first frame's moment to the end: the ramp, unbroken.
        const std::vector<uint32_t> ramp = WavRamp(dir_ / "audio.wav");
        const uint64_t firstSample = first * 44100 / c.fps;
        ASSERT_EQ(ramp.size(), kShowFrames * 630 - firstSample);
        for (size_t i = 0; i < ramp.size(); ++i) {
            ASSERT_EQ(ramp[i], firstSample + i) << i;
        }
        // A line a frame, each with its slice of that sound; the last one cut at the show's end.
        CaptureHashes hashes;
        std::string text;
        {
            const std::vector<uint8_t> bytes = ReadBytes(dir_ / "hashes.txt");
            text.assign(bytes.begin(), bytes.end());
        }
        ASSERT_TRUE(ParseCaptureHashes(text, hashes, error)) << error;
        EXPECT_EQ(hashes.fps, c.fps);
        ASSERT_EQ(hashes.frames.size(), end - first);
        uint64_t at = 0;
        for (uint64_t k = first; k < end; ++k) {
            const uint64_t sliceEnd =
                std::min<uint64_t>((k + 1) * 44100 / c.fps, uint64_t{kShowFrames} * 630);
            const FrameHashes& line = hashes.frames[k - first];
            ASSERT_EQ(line.samples, sliceEnd - k * 44100 / c.fps) << "frame " << k;
            std::vector<int16_t> slice;
            for (uint64_t i = 0; i < line.samples; ++i, ++at) {
                slice.push_back(static_cast<int16_t>(ramp[at]));
                slice.push_back(static_cast<int16_t>(ramp[at] >> 16));
            }
            ASSERT_EQ(line.sound, HashSound(slice.data(), line.samples)) << "frame " << k;
        }
        EXPECT_EQ(at, ramp.size());
    }
}

// A recording has no transport: paused, with chapters to show, it still holds every frame as
// the demo drew it, and nothing of the window's bar.
TEST_F(HostFrames, APausedShowRecordsTheDemosFramesOnly) {
    MachineSetChapters({{"Loading", 0}, {"Garden", 10000}});
    MachineSetPaused(true);
    Record(dir_, 4, 70);
    MachineSetPaused(false);
    MachineSetChapters({});
    std::vector<uint8_t> frame;
    for (int k = 0; k < 4; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", k);
        Png png;
        ASSERT_TRUE(ReadIndexedPng((dir_ / name).string(), png)) << name;
        TestFrame(frame, k);
        EXPECT_EQ(png.indices, frame) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "000004.png"));
}

TEST_F(HostFrames, CaptureIsTheSameBytesOnARerunAndDropsStaleFrames) {
    Record(dir_, 5, 70);
    std::vector<std::vector<uint8_t>> first;
    for (const char* name : {"000000.png", "000004.png", "audio.wav"}) {
        first.push_back(ReadBytes(dir_ / name));
    }
    Record(dir_, 3, 70);  // shorter: frames 3 and 4 of the first run must go
    EXPECT_EQ(ReadBytes(dir_ / "000000.png"), first[0]);
    EXPECT_FALSE(fs::exists(dir_ / "000003.png"));
    EXPECT_FALSE(fs::exists(dir_ / "000004.png"));
    // Frame 4 was just shown to be gone, so the file compared below is newly written, not a
    // leftover.
    Record(dir_, 5, 70);
    EXPECT_EQ(ReadBytes(dir_ / "000004.png"), first[1]);
    EXPECT_EQ(ReadBytes(dir_ / "audio.wav"), first[2]);
}

TEST_F(HostFrames, TextModeIsABlackFrame) {
    RestoreTextMode();
    MachineConfig config;
    config.mode = MachineMode::kRecord;
    config.recordPath = dir_.string();
    std::string error;
    ASSERT_TRUE(HostStart(config, error)) << error;
    // No frame is presented in text mode, so the yield itself has to produce the one image.
    MachineYield();
    HostShutdown();
    Png png;
    ASSERT_TRUE(ReadIndexedPng((dir_ / "000000.png").string(), png));
    // Looks colours up through the palette, so whichever index the capture uses passes as long as
    // it is black.
    for (size_t i = 0; i < png.indices.size(); ++i) {
        const png_color c = png.palette[png.indices[i]];
        ASSERT_EQ(c.red | c.green | c.blue, 0) << i;
    }
}

TEST_F(HostFrames, HeadlessHostShowsThePresentedFrameThroughTheDac) {
    MachineConfig config;
    config.mode = MachineMode::kHeadless;
    config.unpaced = true;
    std::string error;
    ASSERT_TRUE(HostStart(config, error)) << error;
    std::vector<uint8_t> frame;
    TestFrame(frame, 9);
    PresentFrame(frame.data());
    std::vector<uint8_t> rgb;
    HeadlessShownRgb(MachineHost(), rgb);
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);
    // The first pixel, the second pixel of the second row, which would expose a wrong row length,
    // and the last pixel. With shift 9 their indices are 9, 13 and 157.
    for (size_t i : {size_t{0}, size_t{321}, size_t{63999}}) {
        const uint8_t index = frame[i];
        EXPECT_EQ(rgb[i * 3], Expand(palette_[index * 3])) << i;
        EXPECT_EQ(rgb[i * 3 + 1], Expand(palette_[index * 3 + 1])) << i;
        EXPECT_EQ(rgb[i * 3 + 2], Expand(palette_[index * 3 + 2])) << i;
    }
    // A palette change alone is a new frame too.
    palette_[frame[0] * 3] = 63;
    UploadPalette(palette_);
    PresentFrame(frame.data());
    HeadlessShownRgb(MachineHost(), rgb);
    // frame[0] is index 9, whose red was 9 and showed as 36; the new 63 shows as 255 although no
    // pixel changed.
    EXPECT_EQ(rgb[0], 255);
}

TEST_F(HostFrames, StartFailuresAreReported) {
    MachineConfig config;
    config.mode = MachineMode::kRecord;
    std::string error;
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    config.recordPath = (dir_ / "file").string();
    EXPECT_FALSE(HostStart(config, error));
    EXPECT_NE(error.find("cannot record into"), std::string::npos) << error;
    config.recordPath = (dir_ / "out").string();
    config.traceFile = (dir_ / "no-such-dir" / "trace.jsonl").string();
    EXPECT_FALSE(HostStart(config, error));
    EXPECT_NE(error.find("trace"), std::string::npos) << error;

    // A video needs ffmpeg: without it, say so before anything is written.
    config.traceFile.clear();
    config.recordPath = (dir_ / "show.mkv").string();
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ / "empty").c_str(), 1);
    const bool started = HostStart(config, error);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(started);
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "show.mkv.part"));

    // A directory holding anything but an earlier recording is the user's: refused, untouched,
    // and the trace asked for beside it is not made either.
    setenv("PATH", path.c_str(), 1);
    fs::create_directories(dir_ / "mine");
    std::ofstream(dir_ / "mine" / "000001.png") << "x";
    std::ofstream(dir_ / "mine" / "notes.txt") << "y";
    config.recordPath = (dir_ / "mine").string();
    config.traceFile = (dir_ / "trace.jsonl").string();
    EXPECT_FALSE(HostStart(config, error));
    EXPECT_NE(error.find("holds 000001.png"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(dir_ / "mine" / "000001.png").size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "mine" / "audio.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "trace.jsonl"));
}

// A PATH ending in a video or picture format Druml does not write is refused with what it
// does write, before anything is made; any other PATH is a directory.
TEST_F(HostFrames, ARecordingNamedForAFormatDrumlDoesNotWriteIsRefused) {
    MachineConfig config;
    config.mode = MachineMode::kRecord;
    std::string error;
    for (const char* name : {"show.avi", "show.MOV", "show.webm", "show.gif", "frames.png"}) {
        SCOPED_TRACE(name);
        config.recordPath = (dir_ / name).string();
        config.traceFile =
            (dir_.parent_path() / ("druml_trace_" + std::to_string(getpid()))).string();
        EXPECT_FALSE(HostStart(config, error));
        for (const char* said : {"does not write", ".mkv", ".mp4", "directory of 000000.png"}) {
            EXPECT_NE(error.find(said), std::string::npos) << error;
        }
        EXPECT_FALSE(fs::exists(dir_));
        EXPECT_FALSE(fs::exists(config.traceFile));
    }
    config.traceFile.clear();
    config.recordPath = (dir_ / "take.2").string();
    EXPECT_TRUE(HostStart(config, error)) << error;
    HostShutdown();
    EXPECT_TRUE(fs::is_directory(dir_ / "take.2"));
}

// What a folder holds, each name with its bytes or, for a link, where it points.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "(directory)";
        } else {
            const std::vector<uint8_t> bytes = ReadBytes(entry.path());
            files[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return files;
}

// A name that looks like a frame is no proof that Druml wrote it: a folder is an earlier
// capture only when its marker says so and accounts for every file in it. Anything else is
// refused, naming the first file that is not Druml's, and left exactly as it was (a link out of
// it is neither followed nor replaced).
TEST_F(HostFrames, AFolderIsAnEarlierCaptureOnlyWhenItsMarkerAccountsForAllOfIt) {
    const fs::path outside = dir_.string() + "_outside";
    struct Case {
        const char* name;
        bool earlier;  // start from a capture of 3 frames
        void (*plant)(const fs::path& dir, const fs::path& outside);
        const char* foreign;  // the file named, or nullptr: taken as an earlier capture
    };
    const Case cases[] = {
        {"a user's picture with a frame-like name", false,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "20240101.png") << "mine"; },
         "20240101.png"},
        {"a user's audio.wav", false,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "audio.wav") << "mine"; },
         "audio.wav"},
        {"a user's picture in a capture", true,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "20240101.png") << "mine"; },
         "20240101.png"},
        {"a frame past the marker's count", true,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "000005.png") << "mine"; },
         "000005.png"},
        {"audio.wav a link out of the folder", true,
         [](const fs::path& d, const fs::path& o) {
             fs::remove(d / "audio.wav");
             fs::create_symlink(o / "precious.wav", d / "audio.wav");
         },
         "audio.wav"},
        {"audio.wav replaced by the user's", true,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "audio.wav") << "mine"; },
         "audio.wav"},
        {"a frame that is a link", true,
         [](const fs::path& d, const fs::path& o) {
             fs::remove(d / "000001.png");
             fs::create_symlink(o / "precious.wav", d / "000001.png");
         },
         "000001.png"},
        {"the marker a link", true,
         [](const fs::path& d, const fs::path& o) {
             fs::copy_file(d / "druml-capture.txt", o / "marker");
             fs::remove(d / "druml-capture.txt");
             fs::create_symlink(o / "marker", d / "druml-capture.txt");
         },
         "000000.png"},
        {"a folder inside", true,
         [](const fs::path& d, const fs::path&) { fs::create_directory(d / "keep"); }, "keep"},
        {"a frame left half-written by a killed capture", true,
         [](const fs::path& d, const fs::path&) { std::ofstream(d / "000002.png.part") << "x"; },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::remove_all(outside);
        fs::create_directories(dir_);
        fs::create_directories(outside);
        std::ofstream(outside / "precious.wav") << "the user's";
        if (c.earlier) {
            Record(dir_, 3, 70);
        }
        c.plant(dir_, outside);
        const std::map<std::string, std::string> before = Snapshot(dir_);
        MachineConfig config;
        config.mode = MachineMode::kRecord;
        config.recordPath = dir_.string();
        std::string error;
        const bool started = HostStart(config, error);
        HostShutdown();
        if (c.foreign) {
            EXPECT_FALSE(started);
            EXPECT_NE(error.find(std::string("holds ") + c.foreign + ","), std::string::npos)
                << error;
            EXPECT_EQ(Snapshot(dir_), before);
        } else {
            EXPECT_TRUE(started) << error;
            // The marker, an empty audio.wav and the hashes of no frames.
            EXPECT_EQ(Snapshot(dir_).size(), 3u);
        }
        EXPECT_EQ(ReadBytes(outside / "precious.wav").size(), 10u);
    }
    fs::remove_all(outside);
}

// The pipeline on its own: every frame is written once, one writer writing them in order,
// whatever the encoders' timing; a repeat is the bytes before again (only an unchanged frame
// is one: a run longer than the pipeline holds, and A B A, where the second A is new); a
// failing write stops it, and what was written is accounted for.
TEST(FramePipelineTest, WritesInOrderRepeatsAndStopsAtAFailedWrite) {
    std::vector<uint8_t> pixels(320 * 200);
    uint8_t dac[768] = {};
    VideoCardView view{};
    view.graphics = true;
    view.width = 320;
    view.height = 200;
    view.pitch = 320;
    view.pixels = pixels.data();
    view.dac = dac;
    auto encode = [](const HostFrame& frame, FramePipeline::Encoded& out) {
        std::this_thread::sleep_for(std::chrono::microseconds(frame.pixels[0] % 5 * 300));
        EXPECT_TRUE(out.bytes.empty());  // a reused buffer comes emptied
        out.bytes.assign(1, frame.pixels[0]);
        out.hash = frame.pixels[0] * 3u;
    };
    struct Case {
        const char* name;
        unsigned encoders, writers;
        uint8_t (*value)(int k);  // what frame k shows
        int failAt;               // index whose write fails, or -1
        unsigned maxSlots = 0;    // frames in flight at most (0: as many as the encoders want)
    };
    const Case cases[] = {
        {"runs of three", 7, 1, [](int k) { return static_cast<uint8_t>(k / 3); }, -1},
        {"runs of three, a write fails", 7, 1, [](int k) { return static_cast<uint8_t>(k / 3); },
         50},
        {"long runs", 3, 1, [](int k) { return static_cast<uint8_t>(k / 120); }, -1},
        {"A B A", 2, 1, [](int k) { return static_cast<uint8_t>(k % 2 + (k / 7) % 3); }, -1},
        {"one encoder", 1, 1, [](int k) { return static_cast<uint8_t>(k * 7 / 10); }, -1},
        {"the first write fails", 1, 1, [](int k) { return static_cast<uint8_t>(k); }, 0},
        {"four writers", 5, 4, [](int k) { return static_cast<uint8_t>(k / 3); }, -1},
        {"four writers, long runs", 2, 4, [](int k) { return static_cast<uint8_t>(k / 120); }, -1},
        {"four writers, a write fails", 5, 4, [](int k) { return static_cast<uint8_t>(k / 3); },
         50},
        {"three slots for seven encoders", 7, 1, [](int k) { return static_cast<uint8_t>(k / 3); },
         -1, 3},
    };
    constexpr int kFrames = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::map<uint64_t, uint8_t> written;  // frame -> what its bytes said
        std::atomic<int> encodes{0};
        FramePipeline pipeline(
            c.encoders, c.writers,
            [&](const HostFrame& frame, FramePipeline::Encoded& out) {
                ++encodes;
                encode(frame, out);
            },
            [&](uint64_t index, const FramePipeline::Encoded& encoded) {
                const std::vector<uint8_t>& bytes = encoded.bytes;
                EXPECT_EQ(encoded.hash, bytes.at(0) * 3u);
                if (static_cast<int>(index) == c.failAt) {
                    return false;
                }
                // Neighbouring writes overlap, so a late one still lands after a failure.
                std::this_thread::sleep_for(std::chrono::microseconds(index % 3 * 200));
                std::lock_guard<std::mutex> lock(mutex);
                if (c.writers == 1) {
                    EXPECT_EQ(index, written.size());
                }
                EXPECT_TRUE(written.emplace(index, bytes.at(0)).second) << index;
                return true;
            },
            c.maxSlots);
        int pushed = 0, changes = 0;
        for (int k = 0; k < kFrames; ++k) {
            changes += k == 0 || c.value(k) != c.value(k - 1);
            std::fill(pixels.begin(), pixels.end(), c.value(k));
            if (!pipeline.Push(view)) {
                break;
            }
            ++pushed;
        }
        EXPECT_EQ(pipeline.Finish(), c.failAt < 0);
        if (c.failAt < 0) {
            EXPECT_EQ(pipeline.Written(), static_cast<uint64_t>(kFrames));
            ASSERT_EQ(written.size(), static_cast<size_t>(kFrames));
            EXPECT_EQ(encodes.load(), changes);
        } else {
            // Everything before the failure, and exactly the later frames it says.
            EXPECT_EQ(pipeline.Written(), static_cast<uint64_t>(c.failAt));
            EXPECT_LT(pushed, kFrames);
            std::vector<uint64_t> expected;
            for (const auto& [index, value] : written) {
                if (index > static_cast<uint64_t>(c.failAt)) {
                    expected.push_back(index);
                }
            }
            EXPECT_EQ(pipeline.WrittenAfterGap(), expected);
            EXPECT_EQ(written.size(), c.failAt + expected.size());
            if (c.writers == 1) {
                EXPECT_TRUE(expected.empty());
            }
        }
        for (const auto& [index, value] : written) {
            ASSERT_EQ(value, c.value(static_cast<int>(index))) << index;
        }
    }
}

TEST_F(HostFrames, VideoCaptureGoesThroughFfmpegAndLeavesOnlyTheVideoAndItsHashes) {
    if (FindProgramOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "no ffmpeg on PATH";
    }
    fs::create_directories(dir_);
    Record(dir_ / "show.mkv", 14, 70);
    const std::vector<uint8_t> bytes = ReadBytes(dir_ / "show.mkv");
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0x1A);  // the Matroska (EBML) signature
    EXPECT_EQ(bytes[1], 0x45);
    EXPECT_EQ(bytes[2], 0xDF);
    EXPECT_EQ(bytes[3], 0xA3);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"show.mkv", "show.mkv.hashes.txt"}));
}

}  // namespace
