#!/bin/sh
# Installs what is missing, builds everything and runs every test: the release build with
# its data, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded fuzzing run of the archive reader.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKUBELO_SANITIZE=ON -DKUBELO_BUILD_DATA=OFF
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2
if [ -x scripts/fuzz-archive.sh ]; then
  scripts/fuzz-archive.sh "${KUBELO_FUZZ_SECONDS:-60}"
fi
