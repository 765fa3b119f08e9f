#!/usr/bin/env bash
# Installs what is missing, builds Druml's programs into build/ and plays the show. Arguments go
# to build/druml (scripts/play.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh play
# Every option this build relies on is set here, so an earlier configuration of build/ (by hand
# or by another script) cannot change what it builds. The tests have their own folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRUML_TESTS=OFF -DDRUML_BENCH=OFF \
  -DDRUML_WERROR=OFF -DDRUML_SANITIZE=OFF -DDRUML_FUZZ=OFF >/dev/null
cmake --build build
exec build/druml "$@"
