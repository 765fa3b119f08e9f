#!/usr/bin/env bash
# Installs what is missing, builds Druml with its tests and benchmarks into build-test/ and runs
# every test. A run that finds no tests fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# Every option this build relies on is set here; scripts/play.sh builds into build/ instead.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRUML_TESTS=ON \
  -DDRUML_BENCH=ON -DDRUML_WERROR=ON -DDRUML_SANITIZE=OFF -DDRUML_FUZZ=OFF >/dev/null
cmake --build build-test
ctest --test-dir build-test --output-on-failure --no-tests=error -j "$(nproc)"
