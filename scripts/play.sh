#!/bin/sh
# Installs what playing needs (only what is missing; it says so before it asks sudo), builds the
# game with its data into build/, and starts it. Options are passed to the game
# (scripts/play.sh --lang en).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh --play
# A first configuration leaves the tests out, which need packages playing does not
# (scripts/test.sh turns them on); a build folder configured before keeps its choice.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
cmake --build build -j2 --target kubelo kubelo_picture_data kubelo_font_data kubelo-sound-data
exec build/kubelo "$@"
