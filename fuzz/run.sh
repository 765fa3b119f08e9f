#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time from
# its seed corpus: fuzz/seeds/<target>/ plus the content pack's files of the matching kind.
# A finding fails the run; its input is left in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${DRUML_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRUML_FUZZ=ON -DDRUML_TESTS=OFF -DDRUML_BENCH=OFF >/dev/null
cmake --build build-fuzz
pack=build-fuzz/pack
status=0
pids=()
names=()
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  corpus=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  [ -d "fuzz/seeds/$name" ] && cp -r "fuzz/seeds/$name/." "$corpus/"
  max_len=262144
  case "$name" in
    fuzz_picture) cp "$pack"/textures/*.gif "$corpus/" 2>/dev/null || true ;;
    fuzz_scene)   cp "$pack"/scenes/*.3ds "$corpus/" 2>/dev/null || true ;;
    # The target reads only its first 4 faces of 64 bytes: longer inputs would only be slower.
    fuzz_raster)  max_len=256 ;;
  esac
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len="$max_len" \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" \
    >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: clean for ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/${names[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: ${names[$i]}: FINDING (see build-fuzz/${names[$i]}.log)"
    tail -n 40 "build-fuzz/${names[$i]}.log"
    status=1
  fi
done
exit $status
