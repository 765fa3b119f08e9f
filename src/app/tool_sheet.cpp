// druml-tool sheet: contact sheets for looking at the content as a whole, and a sparkle figure.
//   sheet FILE --out OUT.png [--frames N] [--backdrop PICTURE] [--data DIR]
//       N frames of a scene (default 12), evenly from its first frame to its last, drawn by the
//       demo's renderer into one indexed PNG, four frames a row.
//   sheet --pictures --out OUT.png [--data DIR]
//       the eight pictures of the running order, four a row, as an RGB PNG (each picture has
//       its own palette).
//   sheet FILE --sparkle PREFIX [--seconds S] [--data DIR]
//       how much of the area covered by the meshes whose names start with PREFIX changes colour
//       from one shown frame to the next (70 frames a second over the scene's S seconds),
//       sampled at 24 moments across the scene, and how much changes and changes straight back
//       in the frame after (the flicker of textures too fine for their distance).
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tool_commands.h"
#include "app/tool_common.h"
#include "app/tool_options.h"
#include "display/display.h"
#include "driver/show_files.h"
#include "host/png_file.h"
#include "picture/picture.h"
#include "platform/whole_file.h"
#include "render/frame.h"
#include "render/render.h"
#include "scene/scene_loader.h"

namespace {

constexpr int kColumns = 4;
constexpr int kW = 320;
constexpr int kH = 200;

// libpng reports errors by longjmp: nothing to clean up lives in this frame.
bool WriteRgbStream(std::FILE* file, int width, int height, const std::vector<uint8_t>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Streamed into the part file and renamed (platform/whole_file.h): no half file is left.
bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    const int fd = CreatePartFile(AT_FDCWD, path);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(PartName(path).c_str());
        }
        return false;
    }
    const bool written = WriteRgbStream(file, width, height, rgb);
    if (std::fclose(file) != 0 || !written || !RenamePartFile(AT_FDCWD, path)) {
        unlink(PartName(path).c_str());
        return false;
    }
    return true;
}

uint8_t Expand(uint8_t v) {
    return static_cast<uint8_t>(((v << 2) | (v >> 4)) & 0xFF);
}

int PictureSheet(const char* out) {
    PrepareToolDisplay();
    const int rows = (static_cast<int>(kShowPictures.size()) + kColumns - 1) / kColumns;
    const int width = kColumns * kW, height = rows * kH;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH);
    for (int i = 0; i < static_cast<int>(kShowPictures.size()); ++i) {
        std::fill(pixels.begin(), pixels.end(), 0);
        LoadPictureSized(kShowPictures[i], pixels.data(), static_cast<uint32_t>(pixels.size()), 0,
                         nullptr, nullptr);
        const int ox = (i % kColumns) * kW, oy = (i / kColumns) * kH;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* c = PicturePalette + pixels[static_cast<size_t>(y * kW + x)] * 3;
                uint8_t* d = rgb.data() + (static_cast<size_t>(oy + y) * width + ox + x) * 3;
                d[0] = Expand(c[0]);
                d[1] = Expand(c[1]);
                d[2] = Expand(c[2]);
            }
        }
    }
    if (!WriteRgbPng(out, width, height, rgb)) {
        std::fprintf(stderr, "druml-tool sheet: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Where the animation stands: it moves forward a frame at a time at most, as the show moves
// it, since tracks keep their cursors from one update to the next.
double SceneTime = 0;

void StartScene(Scene* scene) {
    ActivateScene(scene);
    SceneTime = scene->firstFrame;
    FrameTime = static_cast<float>(SceneTime);
    UpdateScene();
}

// Draws the active scene at frame time t (not before the last one) over the backdrop or a
// cleared frame.
void DrawAt(double t, bool backdrop) {
    while (SceneTime + 1.0 < t) {
        SceneTime += 1.0;
        FrameTime = static_cast<float>(SceneTime);
        UpdateScene();
    }
    SceneTime = t;
    DrawSceneFrame(static_cast<float>(t), backdrop ? BackdropBuffer : nullptr);
}

int SceneSheet(Scene* scene, const char* out, int frames, bool backdrop) {
    StartScene(scene);
    const int rows = (frames + kColumns - 1) / kColumns;
    const int columns = frames < kColumns ? frames : kColumns;
    const int width = columns * kW, height = rows * kH;
    std::vector<uint8_t> sheet(static_cast<size_t>(width) * height, 0);
    for (int i = 0; i < frames; ++i) {
        const double t =
            scene->firstFrame + (frames > 1 ? scene->frameSpan * i / (frames - 1) : 0.0);
        DrawAt(t, backdrop);
        const int ox = (i % kColumns) * kW, oy = (i / kColumns) * kH;
        for (int y = 0; y < kH; ++y) {
            std::memcpy(sheet.data() + static_cast<size_t>(oy + y) * width + ox,
                        RenderBuffer + static_cast<size_t>(y) * ScreenWidth, kW);
        }
    }
    if (!WriteIndexedPng(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         static_cast<uint32_t>(width), sheet.data(), scene->palette)) {
        std::fprintf(stderr, "druml-tool sheet: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// The pixels the named meshes cover at frame time t: every face drawn once more with a texture
// of 1s for those meshes and 0s for the rest, in the same painter's order.
std::vector<uint8_t> CoverageAt(Scene* scene, double t, const std::string& prefix, uint8_t* ones,
                                uint8_t* zeros) {
    std::vector<std::pair<Face*, uint8_t*>> saved;
    for (SceneNode* n = scene->nodes; n; n = n->next) {
        if (n->type != 0) {
            continue;
        }
        auto* m = static_cast<MeshObject*>(n->object);
        const bool target = m->name && std::strncmp(m->name, prefix.c_str(), prefix.size()) == 0;
        for (uint32_t f = 0; f < m->faceCount; ++f) {
            saved.push_back({&m->faces[f], m->faces[f].texture});
            m->faces[f].texture = target ? ones : zeros;
        }
    }
    DrawAt(t, false);
    std::vector<uint8_t> mask(RenderBuffer, RenderBuffer + FrameBytes);
    for (auto& [face, texture] : saved) {
        face->texture = texture;
    }
    return mask;
}

int Sparkle(Scene* scene, const std::string& prefix, double seconds) {
    uint8_t* ones = TakeAlignedBlock();
    uint8_t* zeros = TakeAlignedBlock();
    std::memset(ones, 1, 65536);
    std::memset(zeros, 0, 65536);
    StartScene(scene);
    const double step = scene->frameSpan / (seconds * 70.0);
    const int samples = 24;
    uint64_t covered = 0, changed = 0, flicker = 0;
    auto same = [&](uint8_t x, uint8_t y) {
        const uint8_t* a = scene->palette + x * 3;
        const uint8_t* b = scene->palette + y * 3;
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    for (int i = 0; i < samples; ++i) {
        const double t = scene->firstFrame + (scene->frameSpan - 3 * step) * (i + 0.5) / samples;
        std::vector<uint8_t> masks[3], frames[3];
        for (int k = 0; k < 3; ++k) {
            masks[k] = CoverageAt(scene, t + k * step, prefix, ones, zeros);
            DrawAt(t + k * step, false);
            frames[k].assign(RenderBuffer, RenderBuffer + FrameBytes);
        }
        for (size_t p = 0; p < frames[0].size(); ++p) {
            if (masks[0][p] != 1 || masks[1][p] != 1 || masks[2][p] != 1) {
                continue;
            }
            ++covered;
            const bool moved = !same(frames[0][p], frames[1][p]);
            changed += moved ? 1 : 0;
            // Sparkle proper: a pixel that changes and changes straight back.
            flicker += moved && same(frames[0][p], frames[2][p]) ? 1 : 0;
        }
    }
    auto share = [&](uint64_t n) {
        return covered ? 100.0 * static_cast<double>(n) / static_cast<double>(covered) : 0.0;
    };
    std::printf(
        "%s: %llu pixels covered; %.2f %% change colour from one frame to the next, %.2f %% "
        "change and change back\n",
        prefix.c_str(), static_cast<unsigned long long>(covered), share(changed), share(flicker));
    return 0;
}

}  // namespace

int ToolSheet(int argc, char** argv) {
    const ToolCommand& command = *FindToolCommand("sheet");
    ToolArgs args;
    if (const int status = ReadToolArgs(command, argc, argv, args); status >= 0) {
        return status;
    }
    const char* file = args.file;
    const char* out = args.Value("--out");
    const char* backdrop = args.Value("--backdrop");
    const char* sparkle = args.Value("--sparkle");
    const bool pictures = args.Has("--pictures");
    double frames = 12;
    double seconds = 20;
    if ((args.Has("--frames") &&
         !ToolNumberOption(command, "--frames", args.Value("--frames"), 1, 64, true, frames)) ||
        (args.Has("--seconds") && !ToolNumberOption(command, "--seconds", args.Value("--seconds"),
                                                    1, 3600, false, seconds))) {
        return 2;
    }
    if (pictures && (file != nullptr || sparkle != nullptr || backdrop != nullptr)) {
        return ToolUsageError(command,
                              "--pictures draws no scene: no FILE, --backdrop or --sparkle");
    }
    if (!pictures && file == nullptr) {
        return ToolArgumentMissing(command, "FILE (or --pictures)");
    }
    if (out != nullptr && sparkle != nullptr) {
        return ToolUsageError(command, "--out and --sparkle do not go together");
    }
    if (out == nullptr && sparkle == nullptr) {
        return ToolArgumentMissing(
            command, pictures ? "--out OUT.png" : "--out OUT.png (or --sparkle PREFIX)");
    }
    const ToolFileKind kind = file != nullptr ? KindOfToolFile(file) : ToolFileKind::InData;
    if (kind == ToolFileKind::NotAFile) {
        return ToolNotAFile("sheet", file);
    }
    const ToolFileKind backdropKind =
        backdrop != nullptr ? KindOfToolFile(backdrop) : ToolFileKind::InData;
    if (backdropKind == ToolFileKind::NotAFile) {
        return ToolNotAFile("sheet", backdrop);
    }
    if (!UseToolDataFor("sheet", args.Value("--data"), file, kind)) {
        return 2;
    }
    if (pictures) {
        return PictureSheet(out);
    }
    PrepareToolDisplay();
    std::FILE* input = OpenToolFile(file, kind);
    if (input == nullptr) {
        SceneCantOpen(file);
    }
    Scene* scene = LoadSceneFromFile(input, kToolFlareSize);
    std::fclose(input);
    if (scene == nullptr || scene->camera == nullptr) {
        std::fprintf(stderr, "druml-tool sheet: %s has no camera to draw from\n", file);
        return 1;
    }
    if (sparkle != nullptr) {
        return Sparkle(scene, sparkle, seconds);
    }
    if (backdrop != nullptr) {
        std::FILE* picture = OpenToolFile(backdrop, backdropKind);
        LoadPictureFromFile(picture, backdrop, BackdropBuffer, FrameBytes, 0, nullptr, nullptr);
        if (picture != nullptr) {
            std::fclose(picture);
        }
    }
    return SceneSheet(scene, out, static_cast<int>(frames), backdrop != nullptr);
}
