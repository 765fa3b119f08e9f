#!/usr/bin/env bash
# Holds the includes of src/ to the order of rooms drawn in the README: a demo room includes
# only its own headers and rooms after it in the order (the records every room shares are the
# last room, so every room may include them, and they include nothing of another room); host
# includes only platform; app includes anything; content/ includes only platform. Names every
# include that points the other way.
set -euo pipefail
cd "$(dirname "$0")/.."

# The one line of the README that draws the order, e.g.
#   driver → scene → (picture, render) → (raster, anim) → display → platform → records
order=$(grep -m1 -E '^ +driver → .*→ *records *$' README.md || true)
if [[ -z $order ]]; then
  echo "check-includes: no order of rooms (driver → ... → records) found in README.md" >&2
  exit 1
fi

# Level of each demo room: 0 for the first, rooms in parentheses share one.
declare -A level=()
n=0
for group in ${order//→/ | }; do
  if [[ $group == "|" ]]; then
    n=$((n + 1))
    continue
  fi
  room=${group//[(),]/}
  level[$room]=$n
done

# Libraries that only the host side may include.
host_only='^<(SDL|SDL2/|png\.h)'

status=0
fail() {
  echo "$1: $2" >&2
  status=1
}

while IFS= read -r file; do
  room=${file#src/}
  room=${room%%/*}
  if [[ $room == app ]]; then
    continue
  fi
  if [[ $room != host && -z ${level[$room]+x} ]]; then
    fail "$file" "room '$room' is not in the README's order"
    continue
  fi
  while IFS=: read -r line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$text")
    if [[ $target =~ $host_only ]]; then
      [[ $room == host ]] || fail "$file:$line" "$target belongs to the host side, not to $room/"
      continue
    fi
    [[ $target =~ ^\"([a-z_]+)/ ]] || continue
    to=${BASH_REMATCH[1]}
    header=${target//\"/}
    if [[ $to == "$room" ]]; then
      continue
    fi
    if [[ $room == host ]]; then
      [[ $to == platform ]] || fail "$file:$line" "host/ includes $header (host uses platform/ only)"
      continue
    fi
    if [[ -z ${level[$to]+x} ]] || ((level[$to] <= level[$room])); then
      fail "$file:$line" "$room/ includes $header ($to/ is not after $room/ in the README's order)"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

# The content pack generator is a library of its own below nothing but platform/.
while IFS=: read -r file line text; do
  [[ $text =~ \"([a-z_]+)/ ]] || continue
  to=${BASH_REMATCH[1]}
  if [[ $to != content && $to != platform ]]; then
    fail "$file:$line" "content/ includes ${text#*#include } (content uses platform/ only)"
  fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' content/*.cpp content/*.h || true)

if ((status != 0)); then
  echo "check-includes: includes against the order of rooms in README.md (see above)" >&2
fi
exit $status
