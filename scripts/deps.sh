#!/usr/bin/env bash
# Installs the Debian packages Druml needs, only those that are missing.
# Usage: scripts/deps.sh [play|test|web]   (test adds the test-only and sanitizer packages;
# web the WebAssembly compiler, the browser its test drives and what fetches libxmp's source)
set -euo pipefail
what=${1:-play}
pkgs=(build-essential cmake ninja-build pkg-config libsdl2-dev libxmp-dev libpng-dev libdeflate-dev
      libxxhash-dev)
pkgs+=(ffmpeg)  # a machine without a display records the show to druml-show.mkv
if [ "$what" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev libgif-dev lib3ds-dev libopenmpt-dev
         clang libclang-rt-dev xvfb xauth sox ffmpeg valgrind assimp-testmodels
         heroes-data netpbm clang-format pngcheck)
fi
if [ "$what" = web ]; then
  pkgs+=(emscripten chromium firefox-esr dpkg-dev)
  # Node may come from elsewhere than Debian (its npm then ships inside its nodejs package).
  command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
fi
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  "${cmd[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
else
  echo "druml: missing packages; run as root:" >&2
  echo "  apt-get update && ${cmd[*]}" >&2
  exit 1
fi
