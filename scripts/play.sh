#!/usr/bin/env bash
# Installs what is missing, builds Druml's programs into build/ and plays the show. Arguments go
# to build/druml; --help answers at once, without installing or building.
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  if [ "$arg" = --help ] || [ "$arg" = -h ]; then
    echo "usage: scripts/play.sh [DRUML OPTION]..."
    echo "Installs the Debian packages Druml needs when they are missing, builds the programs"
    echo "into build/ and plays the show with build/druml, passing it every argument."
    if [ -x build/druml ]; then
      echo
      echo "The options of build/druml (as built now):"
      exec build/druml --help
    fi
    echo "The show's options: build/druml --help once it is built (scripts/play.sh builds it),"
    echo "or README.md under Command line."
    exit 0
  fi
done
scripts/deps.sh play
# Every option this build relies on is set here, so an earlier configuration of build/ (by hand
# or by another script) cannot change what it builds. The tests have their own folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRUML_TESTS=OFF -DDRUML_BENCH=OFF \
  -DDRUML_WERROR=OFF -DDRUML_SANITIZE=OFF -DDRUML_FUZZ=OFF >/dev/null
cmake --build build
exec build/druml "$@"
