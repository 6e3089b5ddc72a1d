#!/bin/sh
# Records the regression replays again: every tests/replays/NAME.txt is an input script played
# from a cold start by the headless game; the last game it plays becomes tests/replays/NAME.kbr
# (most scripts play one) and the line the replay check prints becomes NAME.expected. Run it after a rule of the game
# has been changed on purpose, and look at the differences before committing them.
#
#   scripts/record-replays.sh [BUILD_DIR] [NAME...]     (default build/, every script)
#
# A script's line "# kubelo: OPTIONS" adds options to the recording run (for example
# "--frames 30000 --bot2 3").
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
[ $# -gt 0 ] && shift
game="$build/kubelo"
[ -x "$game" ] || { echo "record-replays: $game is not built" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
names="$*"
[ -n "$names" ] || names="$(cd "$root/tests/replays" && ls *.txt | sed 's/\.txt$//')"
for name in $names; do
  script="$root/tests/replays/$name.txt"
  options="$(sed -n 's/^# kubelo: //p' "$script" | head -n 1)"
  rm -rf "$work/run" && mkdir -p "$work/run"
  # shellcheck disable=SC2086  # the options are words
  "$game" --headless --frames 200000 --input "$script" --save "$work/run/kubelo.sav" $options >/dev/null
  last="$(ls -t "$work/run/replays/"*.kbr 2>/dev/null | head -n 1)"
  if [ -z "$last" ]; then
    echo "record-replays: $name played no game" >&2
    exit 1
  fi
  cp "$last" "$root/tests/replays/$name.kbr"
  "$game" --headless --replay "$root/tests/replays/$name.kbr" > "$root/tests/replays/$name.expected"
  echo "$name: $(cat "$root/tests/replays/$name.expected")"
done
