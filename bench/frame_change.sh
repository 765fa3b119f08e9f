#!/usr/bin/env bash
# Frame-to-frame change of each 3D scene of a whole-show capture at 70 fps: the mean absolute
# RGB difference per pixel from one frame to the next, its median over the scene, its largest
# value and every frame inside the scene whose change exceeds five times the median.
# Usage: bench/frame_change.sh CAPTURE_DIR     (000000.png, ... as druml --record writes them)
set -euo pipefail
dir="${1:?usage: bench/frame_change.sh CAPTURE_DIR}"
[ -f "$dir/000000.png" ] || { echo "frame_change: no frames in $dir" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "frame_change: ffmpeg is missing" >&2; exit 1; }
tool=$(mktemp -d)
trap 'rm -rf "$tool"' EXIT
cat >"$tool/change.cpp" <<'CPP'
// rgb24 320 x 200 frames on stdin -> one line a frame: its number and its change from the last.
#include <cstdio>
#include <cstdlib>
#include <vector>
int main() {
    const size_t n = 320 * 200 * 3;
    std::vector<unsigned char> a(n), b(n);
    long frame = 0;
    while (std::fread(b.data(), 1, n, stdin) == n) {
        if (frame > 0) {
            long sum = 0;
            for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
            std::printf("%ld %.3f\n", frame, sum / 64000.0);
        }
        a.swap(b);
        ++frame;
    }
    return frame > 1 ? 0 : 1;
}
CPP
c++ -O2 -o "$tool/change" "$tool/change.cpp"
ffmpeg -hide_banner -loglevel error -framerate 70 -i "$dir/%06d.png" -f rawvideo -pix_fmt rgb24 - |
  "$tool/change" >"$tool/changes"
# The scenes' frames at 70 fps from the running order's seconds; a scene's first frame (the cut
# into it) is not counted.
printf '%-6s %6s %6s %8s %8s  %s\n' scene first last median max "frames above 5 x median"
while read -r name from to; do
  first=$((from * 70 + 1)) last=$((to * 70 - 1))
  awk -v f="$first" -v l="$last" '$1 >= f && $1 <= l' "$tool/changes" >"$tool/scene"
  [ -s "$tool/scene" ] || { echo "frame_change: the capture ends before $name" >&2; exit 1; }
  median=$(cut -d' ' -f2 "$tool/scene" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  max=$(cut -d' ' -f2 "$tool/scene" | sort -g | tail -1)
  above=$(awk -v m="$median" '$2 > 5 * m {printf "f%d (%.1f) ", $1, $2}' "$tool/scene")
  printf '%-6s %6d %6d %8.2f %8.2f  %s\n' "$name" "$first" "$last" "$median" "$max" "${above:-none}"
done <<'SCENES'
cred 14 34
bah 34 62
bah2 69 99
dog 106 114
bird 114 122
SCENES
