#!/usr/bin/env bash
# Whether `druml` without a display option opens its window when the display answers slowly:
# an Xvfb and druml pinned to a few cores that busy loops keep full, and RUNS plays of the
# show's first moment through the display probe and the window. Prints each run's status, the
# runs that opened a window (status 0) and those that found "no display" (status 2).
# Usage: bench/window_under_load.sh DRUML [RUNS] [CORES] [LOOPS_PER_CORE]
#        e.g. bench/window_under_load.sh build/druml 20 13,14 3
set -euo pipefail
if [ $# -lt 1 ] || [ "$1" = --help ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit $(($# < 1 ? 2 : 0))
fi
druml=$(realpath "$1")
runs=${2:-20}
cores=${3:-13,14}
loops=${4:-3}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

count=$(tr ',' '\n' <<<"$cores" | wc -l)
for ((i = 0; i < count * loops; ++i)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  pids+=($!)
done
taskset -c "$cores" Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp \
  >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n1 "$work/display")"

opened=0 nodisplay=0
for ((run = 1; run <= runs; ++run)); do
  set +e
  DISPLAY=$display SDL_AUDIODRIVER=dummy taskset -c "$cores" timeout 120 "$druml" \
    --sound none --end 0.1 \
    >/dev/null 2>"$work/err"
  status=$?
  set -e
  echo "run $run: status $status$(grep -m1 -o 'no display' "$work/err" | sed 's/^/ (/;s/$/)/')"
  [ "$status" -eq 0 ] && opened=$((opened + 1))
  [ "$status" -eq 2 ] && nodisplay=$((nodisplay + 1))
done
echo "window opened: $opened of $runs; no display: $nodisplay of $runs (druml, Xvfb and $((count * loops)) busy loops on cores $cores)"
