#!/bin/sh
# Installs what is missing, builds the game with its data, and starts it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
exec build/kubelo "$@"
