#!/bin/sh
# Installs the Debian 12 packages the game needs to build, run and test (only those missing).
set -eu
packages="build-essential cmake pkg-config libsdl2-dev libsdl2-ttf-dev libpng-dev libdeflate-dev zlib1g-dev
libogg-dev libvorbis-dev libenet-dev libhiredis-dev libwebsockets-dev redis-server libtomlplusplus-dev libcairo2-dev libfreetype-dev fonts-motoya-l-maruberi libgtest-dev
clang clang-format clang-tidy libclang-rt-14-dev xvfb xauth sox python3 desktop-file-utils appstream dpkg-dev file lintian
emscripten chromium optipng openssl"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing
fi
