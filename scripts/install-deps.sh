#!/bin/sh
# Installs the Debian 12 packages the game needs (only those missing):
#   scripts/install-deps.sh --play   what building and playing the game needs
#   scripts/install-deps.sh          that, and what the tests, the checks of the code, the
#                                    packaging and the browser build need (scripts/test.sh)
# It says what it installs, and that it asks sudo for it, before it does.
set -eu
# Building the game and its data (pictures drawn with cairo and FreeType in the game's font,
# music encoded with libvorbis), and the libraries it links.
play="build-essential cmake pkg-config libsdl2-dev libsdl2-ttf-dev libpng-dev libdeflate-dev zlib1g-dev
libogg-dev libvorbis-dev libenet-dev libsodium-dev libhiredis-dev libwebsockets-dev libtomlplusplus-dev libcairo2-dev libfreetype-dev
fonts-motoya-l-maruberi"
# The tests (GoogleTest, the match server's shared registry, a display for windowed runs, sound
# files for the fuzzers' seeds), the code checks, the packaging checks and the browser build.
test="libgtest-dev redis-server clang clang-format clang-tidy libclang-rt-14-dev xvfb xauth sox python3
desktop-file-utils appstream dpkg-dev file lintian emscripten chromium optipng openssl"
case "${1:-}" in
  --play) packages="$play" ;;
  "") packages="$play $test" ;;
  *) echo "usage: scripts/install-deps.sh [--play]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd="sudo"
  echo "Installing these Debian packages with sudo (it may ask for your password):$missing"
else
  echo "Installing these Debian packages:$missing"
fi
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing
