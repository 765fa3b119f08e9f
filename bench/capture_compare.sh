#!/usr/bin/env bash
# Whether two recordings hold the same pictures and sound: decoded pixels (rgb24, frame by
# frame, through ffmpeg), not file bytes, since encoders may differ. Each side is a capture
# directory (000000.png, ..., audio.wav) or a .mkv.
# Usage: bench/capture_compare.sh A B      e.g. /work/baseline-capture /tmp/new-capture.mkv
set -euo pipefail
pixels() {  # recording -> rgb24 frames on stdout
  if [ -d "$1" ]; then
    ffmpeg -hide_banner -loglevel error -framerate 70 -i "$1/%06d.png" -f rawvideo -pix_fmt rgb24 -
  else
    ffmpeg -hide_banner -loglevel error -i "$1" -map 0:v -f rawvideo -pix_fmt rgb24 -
  fi
}
samples() {  # recording -> s16le samples on stdout
  if [ -d "$1" ]; then
    tail -c +45 "$1/audio.wav"
  else
    ffmpeg -hide_banner -loglevel error -i "$1" -map 0:a -f s16le -
  fi
}
status=0
if cmp <(pixels "$1") <(pixels "$2"); then echo "pixels: same"; else echo "pixels: differ"; status=1; fi
if cmp <(samples "$1") <(samples "$2"); then echo "sound: same"; else echo "sound: differ"; status=1; fi
exit $status
