#!/usr/bin/env bash
# Soak test: the headless game, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# plays long random input scripts from a cold start for MINUTES of wall time (and games of
# the computer player, when the game has one). Every run is checked: no sanitizer report, no
# bad-state message, a clean exit, a whole save file, memory at the end of the run no larger
# than during its first minute of play (with a margin), every game the run recorded plays back
# "ok" from its replay. Prints the game time played, the
# scenes reached and the memory figures; exits non-zero on the first failing run, whose script and log are kept
# in build-soak/runs/.
#
#   scripts/soak.sh MINUTES [--seed N] [--run-minutes GAME_MINUTES]
#
# Uses build-asan/kubelo (configured and built here when missing) with the data of the
# release build (build/dat).
set -euo pipefail
minutes="${1:?usage: scripts/soak.sh MINUTES [--seed N] [--run-minutes GAME_MINUTES]}"
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
asan="$root/build-asan"
if [[ ! -x "$asan/kubelo" ]]; then
  cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DKUBELO_SANITIZE=ON -DKUBELO_BUILD_DATA=OFF > /dev/null
  cmake --build "$asan" -j2 --target kubelo > /dev/null
fi
work="$root/build-soak"
rm -rf "$work"
mkdir -p "$work/game" "$work/runs"
# The sanitized program with the game's data beside it, as a portable copy runs.
cp "$asan/kubelo" "$work/game/kubelo"
if [[ -d "$root/build/dat" ]]; then
  ln -s "$root/build/dat" "$work/game/dat"
else
  echo "soak: no game data in build/dat; the game runs without its pictures and sounds" >&2
fi
bots=()
if "$work/game/kubelo" --help | grep -- '--bot ' > /dev/null; then bots=(--bot-levels 0,1,2,3); fi
exec python3 "$root/scripts/soak.py" --game "$work/game/kubelo" --minutes "$minutes" --work "$work/runs" "${bots[@]}" "$@"
