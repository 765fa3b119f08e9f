#!/usr/bin/env bash
# Whole-show captures of one pack by two builds, interleaved, with the median wall time of each.
# Usage: bench/capture_bench.sh OLD_DRUML NEW_DRUML [PACK] [RUNS] [FORMATS]
#   e.g. bench/capture_bench.sh /work/baseline/build/druml build/druml /work/baseline/build/pack 5 "dir mkv mp4"
# Each run records into a fresh scratch directory (removed afterwards); the load is printed
# before and after, since a shared machine changes the figures.
set -euo pipefail
usage() { echo "usage: bench/capture_bench.sh OLD_DRUML NEW_DRUML [PACK] [RUNS] [FORMATS]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 5 ] || usage
for p in "$1" "$2"; do [ -x "$p" ] || { echo "capture_bench: $p is not a program" >&2; usage; }; done
old=$1 new=$2
pack=${3:-$(dirname "$new")/pack}
runs=${4:-5}
formats=${5:-dir mkv mp4}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

target() {  # format -> record path
  case $1 in dir) echo "$scratch/rec" ;; *) echo "$scratch/rec.$1" ;; esac
}

once() {  # program format -> wall seconds
  local out; out=$(target "$2")
  rm -rf "$out" "$out.part"
  local start end
  start=$(date +%s.%N)
  SDL_AUDIODRIVER=dummy "$1" --data "$pack" --record "$out" >/dev/null 2>"$scratch/err" ||
    { cat "$scratch/err" >&2; exit 1; }
  end=$(date +%s.%N)
  rm -rf "$out"
  echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(uptime)"
for format in $formats; do
  : >"$scratch/old" ; : >"$scratch/new"
  for ((i = 0; i < runs; i++)); do
    once "$old" "$format" >>"$scratch/old"
    once "$new" "$format" >>"$scratch/new"
  done
  o=$(median <"$scratch/old") n=$(median <"$scratch/new")
  printf '%-4s old %6.2f s  new %6.2f s  (%.1f x)   old runs: %s  new runs: %s\n' "$format" "$o" "$n" \
    "$(echo "$o / $n" | bc -l)" "$(tr '\n' ' ' <"$scratch/old")" "$(tr '\n' ' ' <"$scratch/new")"
done
echo "load after: $(uptime)"
