#!/usr/bin/env bash
# Whether two recordings hold the same pictures and sound: decoded pixels (rgb24, frame by
# frame, through ffmpeg), not file bytes, since encoders may differ. Each side is a capture
# directory (000000.png, ..., audio.wav) or a .mkv. Each stream is hashed as it is decoded
# (SHA-256), so a whole show needs no room on disk, and a side that cannot be decoded is an
# error, never "same".
# Usage: bench/capture_compare.sh A B      e.g. /work/baseline-capture /tmp/new-capture.mkv
# Exit status: 0 when pixels and sound are the same, 1 when they differ, 2 when a side cannot
# be read.
set -euo pipefail
usage() { echo "usage: bench/capture_compare.sh A B   (capture directories or .mkv files)" >&2; exit 2; }
[ $# -eq 2 ] || usage
for side in "$1" "$2"; do
  if [ -d "$side" ]; then
    [ -f "$side/000000.png" ] || { echo "capture_compare: $side holds no 000000.png" >&2; exit 2; }
  elif [ ! -f "$side" ]; then
    echo "capture_compare: $side: no such file or directory" >&2; exit 2
  fi
done
pixels() {  # recording -> rgb24 frames on stdout
  if [ -d "$1" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -framerate 70 -i "$1/%06d.png" -f rawvideo -pix_fmt rgb24 -
  else
    ffmpeg -nostdin -hide_banner -loglevel error -i "file:$1" -map 0:v -fps_mode passthrough \
      -f rawvideo -pix_fmt rgb24 -
  fi
}
samples() {  # recording -> s16le samples on stdout
  if [ -d "$1" ]; then
    [ -f "$1/audio.wav" ] || { echo "capture_compare: $1 holds no audio.wav" >&2; return 1; }
    tail -c +45 "$1/audio.wav"
  else
    ffmpeg -nostdin -hide_banner -loglevel error -i "file:$1" -map 0:a -f s16le -
  fi
}
digest() {  # what (pixels|samples) recording -> the stream's SHA-256; fails when the stream does
  local sum
  sum=$("$1" "$2" | sha256sum) || { echo "capture_compare: cannot read the $1 of $2" >&2; exit 2; }
  echo "${sum%% *}"
}
# Assignments, so that a side that cannot be read ends the script (set -e) with its status.
pixels_a=$(digest pixels "$1")
pixels_b=$(digest pixels "$2")
sound_a=$(digest samples "$1")
sound_b=$(digest samples "$2")
status=0
if [ "$pixels_a" = "$pixels_b" ]; then echo "pixels: same"; else echo "pixels: differ"; status=1; fi
if [ "$sound_a" = "$sound_b" ]; then echo "sound: same"; else echo "sound: differ"; status=1; fi
exit $status
