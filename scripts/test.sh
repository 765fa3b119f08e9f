#!/usr/bin/env bash
# Installs what is missing, builds Druml with its tests and benchmarks into build-test/ and runs
# every test. A run that finds no tests fails.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/test.sh
Installs the Debian packages Druml's tests need when they are missing, builds the programs with
their tests and benchmarks into build-test/ and runs every test (ctest). Fails when a test fails
or when no test is found. Afterwards: cmake --build build-test && ctest --test-dir build-test"
case "${1-}" in
  '') ;;
  --help|-h) echo "$usage"; exit 0 ;;
  *) echo "test.sh: unexpected argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
esac
scripts/deps.sh test
# Every option this build relies on is set here; scripts/play.sh builds into build/ instead.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRUML_TESTS=ON \
  -DDRUML_BENCH=ON -DDRUML_WERROR=ON -DDRUML_SANITIZE=OFF -DDRUML_FUZZ=OFF >/dev/null
cmake --build build-test
ctest --test-dir build-test --output-on-failure --no-tests=error -j "$(nproc)"
