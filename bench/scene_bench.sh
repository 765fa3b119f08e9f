#!/usr/bin/env bash
# druml-tool bench of several builds on one pack, interleaved and pinned to one core, with the
# median frames a second of each scene and their geometric mean per build, and each build's
# speed against the first as the median of run-by-run ratios.
# Usage: bench/scene_bench.sh PACK RUNS CORE TOOL [TOOL ...]
#   e.g. bench/scene_bench.sh /work/baseline/build/pack 5 3 /work/baseline/build/druml-tool build/druml-tool
set -euo pipefail
usage() { echo "usage: bench/scene_bench.sh PACK RUNS CORE TOOL [TOOL ...]" >&2; exit 2; }
[ $# -ge 4 ] || usage
[ -d "$1" ] || { echo "scene_bench: $1 is not a directory" >&2; usage; }
[[ $2 =~ ^[1-9][0-9]*$ && $3 =~ ^[0-9]+$ ]] || usage
pack=$1 runs=$2 core=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "load before: $(uptime)"
for ((i = 0; i < runs; i++)); do
  for ((t = 1; t <= $#; t++)); do
    taskset -c "$core" "${!t}" bench --data "$pack" --json --seconds 1 >"$scratch/$t.$i.json"
  done
done
python3 - "$scratch" "$runs" "$@" <<'PY'
import json, math, statistics, sys
scratch, runs, tools = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def scenes(t, i):
    return {s["file"].split("\\")[-1][:-4]: s["fps"]
            for s in json.load(open(f"{scratch}/{t}.{i}.json"))["scenes"]}
def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))
# Ratios are taken run by run against the first build's run just before, then their median:
# a shared machine drifts, and neighbouring runs drift together.
for t, tool in enumerate(tools, 1):
    fps = [scenes(t, i) for i in range(runs)]
    names = list(fps[0])
    med = {k: statistics.median(r[k] for r in fps) for k in names}
    line = "  ".join(f"{k} {med[k]:7.0f}" for k in names)
    print(f"{tool}\n  {line}  geomean {geomean(med.values()):7.0f}")
    if t > 1:
        first = [scenes(1, i) for i in range(runs)]
        ratio = {k: statistics.median(fps[i][k] / first[i][k] for i in range(runs)) for k in names}
        geo = statistics.median(geomean(fps[i].values()) / geomean(first[i].values())
                                for i in range(runs))
        print("  against the first, median of paired runs: geomean %.2f x; %s" %
              (geo, "  ".join(f"{k} {ratio[k]:.2f}" for k in names)))
PY
echo "load after: $(uptime)"
