#!/usr/bin/env bash
# Callgrind instructions per scene pass of `druml-tool bench --seconds 0` (one pass over each
# scene), with the largest self costs of each scene.
# Usage: bench/callgrind_scenes.sh TOOL PACK [FUNCTIONS]   e.g. build/druml-tool /work/baseline/build/pack 12
set -euo pipefail
usage() { echo "usage: bench/callgrind_scenes.sh TOOL PACK [FUNCTIONS]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
[ -x "$1" ] || { echo "callgrind_scenes: $1 is not a program" >&2; usage; }
[ -d "$2" ] || { echo "callgrind_scenes: $2 is not a directory" >&2; usage; }
tool=$1 pack=$2 top=${3:-12}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && valgrind --tool=callgrind --compress-strings=no --callgrind-out-file=cg.out \
  --dump-before='ActivateScene*' --dump-before='MeasureRasterFillRates(double)' \
  "$(realpath "$tool")" bench --data "$pack" --seconds 0 >/dev/null 2>&1)
names=(cred bah bah2 dog bird)
for k in 2 3 4 5 6; do
  file=$scratch/cg.out.$k
  total=$(callgrind_annotate "$file" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  printf '%s %.1fM\n' "${names[k - 2]}" "$(echo "$total / 1000000" | bc -l)"
  # Self cost per function, code inlined from headers folded into the function it sits in.
  callgrind_annotate --inclusive=no --auto=no --threshold=100 "$file" | python3 -c '
import re, sys
top = int(sys.argv[1])
total, self = 0, {}
for line in sys.stdin:
    m = re.match(r"\s*([0-9,]+) \([ 0-9.]+%\)\s+(\S.*?)(?: \[.*\])?$", line)
    if not m:
        continue
    ir, where = int(m.group(1).replace(",", "")), m.group(2)
    if "PROGRAM TOTALS" in where:
        total = ir
        continue
    if ir >= total * 0.99:
        continue  # the callers of everything (main and below)
    fn = where.split(":", 1)[1] if ":" in where else where
    depth, cut = 0, len(fn)
    for i in range(len(fn) - 1, -1, -1):  # drop the final argument list
        depth += fn[i] == ")"
        depth -= fn[i] == "("
        if depth == 0 and fn[i] == "(":
            cut = i
            break
    fn = fn[:cut].replace("(anonymous namespace)::", "")
    self[fn] = self.get(fn, 0) + ir
for fn, ir in sorted(self.items(), key=lambda kv: -kv[1])[:top]:
    print("%12.1fM  %s" % (ir / 1e6, fn))
' "$top"
done
