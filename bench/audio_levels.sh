#!/usr/bin/env bash
# Loudness of a whole-show capture's soundtrack, with sox: peak, clipped samples, RMS of each
# section of the running order, the median of the 1-s RMS over the show, and the tail.
# Usage: bench/audio_levels.sh CAPTURE_DIR      (a directory with audio.wav, as druml --record)
set -euo pipefail
wav="${1:?usage: bench/audio_levels.sh CAPTURE_DIR}/audio.wav"
[ -f "$wav" ] || { echo "audio_levels: no $wav" >&2; exit 1; }
command -v sox >/dev/null || { echo "audio_levels: sox is missing" >&2; exit 1; }
level() {  # stat name of sox stats' first column (both channels) for [from, from+len)
  sox "$wav" -n trim "$2" "$3" stats 2>&1 | awk -v k="$1" '$0 ~ "^"k {print $(NF-2)}'
}
length=$(soxi -D "$wav")
echo "length ${length} s"
sox "$wav" -n stats 2>&1 | grep -E '^(Pk lev dB|RMS lev dB|Pk count|Flat factor)'
# Samples at full scale count as clipped.
clipped=$(sox "$wav" -t s16 - | od -An -v -td2 -w2 | awk '$1 >= 32767 || $1 <= -32768' | wc -l)
echo "clipped samples ${clipped}"
echo "section        from    to   RMS dB  peak dB"
cues=(0 7 14 34 62 69 99 106 114 122 127 137)
names=(log open cred bah grobb3 bah2 grobb1 dog bird grobb2 killer)
for i in "${!names[@]}"; do
  from=${cues[$i]} to=${cues[$((i + 1))]}
  printf '%-12s %6s %5s %8s %8s\n' "${names[$i]}" "$from" "$to" \
    "$(level 'RMS lev dB' "$from" $((to - from)))" "$(level 'Pk lev dB' "$from" $((to - from)))"
done
for ((s = 0; s < 136; ++s)); do level 'RMS lev dB' "$s" 1; done | sort -g |
  awk '{v[NR] = $1} END {printf "1-s RMS median %s dB (of %d seconds)\n", v[int((NR + 1) / 2)], NR}'
echo "tail: RMS of 136.0-136.5 s $(level 'RMS lev dB' 136 0.5) dB, of 136.5-137 s $(level 'RMS lev dB' 136.5 0.5) dB"
