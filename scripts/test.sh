#!/bin/sh
# Installs what is missing (what playing needs and what the tests need; it says so before it
# asks sudo), checks the code's layers, formatting and clang-tidy's findings, builds everything
# and runs every test: the rules alone without SDL, the release build with its data, the browser
# build in headless Chromium against it, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short soak of the sanitized game with random play, and a
# bounded fuzzing run of every reader.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/lint.sh --format-only
# The rules, the network, the board simulator and the match server on their own, with no SDL:
# their build never looks for it, so a dependency on it cannot creep in.
cmake -S . -B build-rules -DCMAKE_BUILD_TYPE=Release -DKUBELO_RULES_ONLY=ON
cmake --build build-rules -j2
ctest --test-dir build-rules --output-on-failure -j2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build build -j2
scripts/lint.sh build
ctest --test-dir build --output-on-failure -j2
# The browser build in headless Chromium against the desktop build above.
scripts/web.sh
tests/web/web_test.py
tests/web/phone_test.py
tests/web/online_test.py
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKUBELO_SANITIZE=ON -DKUBELO_BUILD_DATA=OFF
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2
scripts/soak.sh "${KUBELO_SOAK_MINUTES:-1}"
scripts/fuzz.sh all "${KUBELO_FUZZ_SECONDS:-40}"
