// druml-bench's main: Google Benchmark's own, with a word on its figures in --help.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

// Prints the note below when --help is among the arguments, then hands them to Google Benchmark,
// which runs the registered benchmarks.
constexpr const char* kBenchNote =
    "druml-bench: Google Benchmark timings of Druml's hot paths (decoders, track evaluation,\n"
    "collection, clip stages, span fillers, whole show frames).\n"
    "Debian's libbenchmark is built without NDEBUG, so every run prints \"Library was built as\n"
    "DEBUG. Timings may be affected.\": the timed loops are compiled into druml-bench itself\n"
    "(optimised), the library's own bookkeeping between them is not. Figures to publish need a\n"
    "release build of Google Benchmark (configure with -Dbenchmark_DIR=its lib/cmake/benchmark);\n"
    "two builds of Druml measured against the same library compare as they are.\n"
    "\n";

}  // namespace

int main(int argc, char** argv) {
    // Must come before Initialize, which answers --help with its own usage text and exits; the
    // flush puts the note ahead of that text.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kBenchNote, stdout);
            std::fflush(stdout);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so a leftover such as a mistyped flag ends
    // the run with 1 before any timing.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
