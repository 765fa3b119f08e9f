#!/usr/bin/env bash
# The browser build's float-to-integer conversions against the x86 instructions: the same
# program built natively and for WebAssembly must print the same lines.
set -euo pipefail
cd "$(dirname "$0")/../../.."
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Isrc tests/web/cpu/cpu_conversions.cpp -o "$work/native"
# The browser build's own flags (cmake/web.cmake) decide which forms are compiled.
em++ -std=c++20 -O2 -msimd128 -msse2 -mnontrapping-fptoint -sENVIRONMENT=node -sSINGLE_FILE=1 \
  -Isrc tests/web/cpu/cpu_conversions.cpp -o "$work/wasm.js"
"$work/native" > "$work/native.txt"
node "$work/wasm.js" > "$work/wasm.txt"
if ! diff "$work/native.txt" "$work/wasm.txt" > "$work/diff.txt"; then
  echo "cpu conversions: the browser build differs from the x86 instructions:" >&2
  head -n 20 "$work/diff.txt" >&2
  exit 1
fi
echo "ok   the browser build's float-to-integer conversions equal the x86 instructions ($(wc -l < "$work/native.txt") cases)"
