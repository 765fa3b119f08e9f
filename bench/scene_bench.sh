#!/usr/bin/env bash
# druml-tool bench of several builds on one pack, interleaved and pinned to one core, with the
# median frames a second of each scene and their geometric mean per build.
# Usage: bench/scene_bench.sh PACK RUNS CORE TOOL [TOOL ...]
#   e.g. bench/scene_bench.sh /work/baseline/build/pack 5 3 /work/baseline/build/druml-tool build/druml-tool
set -euo pipefail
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
first = None
for t, tool in enumerate(tools, 1):
    fps = {}
    for i in range(runs):
        for s in json.load(open(f"{scratch}/{t}.{i}.json"))["scenes"]:
            fps.setdefault(s["file"], []).append(s["fps"])
    med = {k: statistics.median(v) for k, v in fps.items()}
    geo = math.exp(sum(math.log(v) for v in med.values()) / len(med))
    line = "  ".join(f"{k.split(chr(92))[-1][:-4]} {v:7.0f}" for k, v in med.items())
    ratio = "" if first is None else "  (%.2f x; %s)" % (geo / first[0], "  ".join(
        f"{k.split(chr(92))[-1][:-4]} {med[k] / first[1][k]:.2f}" for k in med))
    print(f"{tool}\n  {line}  geomean {geo:7.0f}{ratio}")
    if first is None:
        first = (geo, med)
PY
echo "load after: $(uptime)"
