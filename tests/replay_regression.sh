#!/bin/sh
# Plays every recorded game of tests/replays back headless and compares the check's line with
# the expected one: a change of the game's rules that alters a recorded game fails here.
set -u
game="$1"
folder="$2"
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
exit $failed
