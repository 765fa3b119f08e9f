#!/usr/bin/env bash
# Installs what is missing, builds Druml and plays the show.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh play
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRUML_TESTS=OFF -DDRUML_BENCH=OFF
cmake --build build
exec build/druml "$@"
