#!/bin/sh
# Two checks of the replays, on the scripts and recorded games of tests/replays:
# - every recorded game (NAME.kbr) plays back headless with the line NAME.expected: a change of
#   the game's rules that alters a recorded game fails here;
# - every script (NAME.txt) is played again from a cold start, and every game that run writes
#   plays back "ok": a game whose recording misses something it depends on fails here.
set -u
game="$1"
folder="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for replay in "$folder"/*.kbr; do
  expected="${replay%.kbr}.expected"
  actual="$("$game" --headless --replay "$replay")"
  status=$?
  if [ $status -ne 0 ] || [ "$actual" != "$(cat "$expected")" ]; then
    echo "FAIL $(basename "$replay"): status $status"
    echo "  expected: $(cat "$expected")"
    echo "  actual:   $actual"
    failed=1
  else
    echo "ok   $(basename "$replay"): $actual"
  fi
done
for script in "$folder"/*.txt; do
  name="$(basename "$script" .txt)"
  options="$(sed -n 's/^# kubelo: //p' "$script" | head -n 1)"
  rm -rf "$work/run" && mkdir -p "$work/run"
  # shellcheck disable=SC2086  # the options are words
  if ! "$game" --headless --frames 200000 --input "$script" --save "$work/run/kubelo.sav" $options >/dev/null; then
    echo "FAIL $name.txt: the run did not end cleanly"
    failed=1
    continue
  fi
  games=0
  for replay in "$work/run/replays"/*.kbr; do
    [ -e "$replay" ] || continue
    games=$((games + 1))
    actual="$("$game" --headless --replay "$replay")"
    status=$?
    if [ $status -ne 0 ]; then
      echo "FAIL $name.txt: its game $(basename "$replay") does not play back: $actual"
      failed=1
    fi
  done
  if [ $games -eq 0 ]; then
    echo "FAIL $name.txt: the run wrote no replay"
    failed=1
  else
    echo "ok   $name.txt: $games games recorded again, each plays back ok"
  fi
done
exit $failed
