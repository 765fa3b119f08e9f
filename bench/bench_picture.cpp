// GIF decode speed: the demo's decoder against giflib on the same in-memory files.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "content/gif_writer.h"
#include "picture/picture.h"

namespace {

struct Sample {
    const char* name;
    std::vector<uint8_t> file;
};

// A smooth picture (long strings) and a noisy one (short strings, many table clears).
const std::vector<Sample>& Samples() {
    // Built on the first call and kept, so encoding stays out of the timed loops. The fixed
    // generator seed gives the same noisy pixels on each run.
    static const std::vector<Sample> samples = [] {
        std::vector<uint8_t> palette(768);
        for (size_t i = 0; i < palette.size(); ++i) {
            palette[i] = static_cast<uint8_t>(i * 7);
        }
        std::vector<uint8_t> smooth(320 * 200);
        std::vector<uint8_t> noisy(320 * 200);
        std::mt19937 rng(1);
        for (size_t i = 0; i < smooth.size(); ++i) {
            const size_t x = i % 320;
            const size_t y = i / 320;
            // For x = 40, y = 30 this is 10 + 10 + 1 = 21. The largest value, at the bottom right
            // corner, is 79 + 66 + 70 = 215, so the bands never wrap.
            smooth[i] = static_cast<uint8_t>((x / 4 + y / 3 + (x * y) / 900) & 0xFF);
            noisy[i] = static_cast<uint8_t>(rng() & 0xFF);
        }
        return std::vector<Sample>{
            {"smooth", EncodeGif(320, 200, smooth.data(), palette.data(), 256)},
            {"noisy", EncodeGif(320, 200, noisy.data(), palette.data(), 256)}};
    }();
    return samples;
}

void DecodeOurs(const std::vector<uint8_t>& file, uint8_t* out) {
    // The cast is needed because fmemopen takes a non-const pointer; mode "rb" only reads. Opening
    // and closing the stream count towards our time.
    std::FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    LoadPictureFromFile(f, "bench", out, 64000, 0, nullptr, nullptr);
    std::fclose(f);
}

struct Reader {
    const std::vector<uint8_t>* file;
    // Must stay at or below the file size, or the unsigned subtraction in ReadMemory would wrap.
    size_t at;
};

int ReadMemory(GifFileType* gif, GifByteType* buffer, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // A request past the end is cut short: with 10 bytes left and n = 255 it copies 10, and the
    // next call returns 0.
    const size_t take = std::min(static_cast<size_t>(n), r->file->size() - r->at);
    std::memcpy(buffer, r->file->data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// giflib's leanest path: the image's pixels in one DGifGetLine call into our buffer.
void DecodeGiflib(const std::vector<uint8_t>& file, uint8_t* out) {
    // Lives on the stack while giflib holds its address, so the file must be closed before
    // returning.
    Reader reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadMemory, &error);
    GifRecordType type;
    // Stops at the first image descriptor, or at the first failed read, so a broken file cannot
    // loop forever.
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != IMAGE_DESC_RECORD_TYPE) {
    }
    DGifGetImageDesc(gif);
    // Writes width times height colour indices, so out must hold 64000 bytes for these samples.
    DGifGetLine(gif, out, gif->Image.Width * gif->Image.Height);
    DGifCloseFile(gif, &error);
}

void BM_GifOurs(benchmark::State& state) {
    const Sample& s = Samples()[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> out(64000);
    for (auto _ : state) {
        DecodeOurs(s.file, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(s.name);
    // Counts decoded pixels rather than compressed bytes, so the rates of both samples and both
    // decoders compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}

void BM_GifGiflib(benchmark::State& state) {
    const Sample& s = Samples()[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> out(64000);
    for (auto _ : state) {
        DecodeGiflib(s.file, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(s.name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}

// Both decoders in turn on the same file within one run; the counter is our time over
// giflib's (below 1: ours is faster).
void BM_GifOursOverGiflib(benchmark::State& state) {
    const Sample& s = Samples()[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> a(64000);
    std::vector<uint8_t> b(64000);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration theirs{};
    // Alternating within each iteration spreads clock speed changes over both decoders alike.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DecodeOurs(s.file, a.data());
        const auto t1 = Clock::now();
        DecodeGiflib(s.file, b.data());
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    // Checked after the loop, outside the timings; it compares the output of the last iteration.
    if (a != b) {
        state.SkipWithError("decoders disagree");
    }
    state.SetLabel(s.name);
    // A ratio of summed times: 30 ms against 40 ms gives 0.75.
    state.counters["ours_over_giflib"] =
        static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
}

}  // namespace

BENCHMARK(BM_GifOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_GifGiflib)->Arg(0)->Arg(1);
BENCHMARK(BM_GifOursOverGiflib)->Arg(0)->Arg(1);
