#!/bin/sh
# Builds the browser version of the game into build-web/site: the page (web/), the program as
# kubelo.js with kubelo.wasm, and the game's data archives (from the desktop build's dat/).
#
#   scripts/web.sh                  build (the libraries it needs are built once and cached)
#   scripts/web.sh --serve [PORT]   build, then serve build-web/site on 127.0.0.1:PORT (8000)
#
# Needs Debian's emscripten (scripts/install-deps.sh installs it).
set -eu
cd "$(dirname "$0")/.."
serve=0
port=8000
while [ $# -gt 0 ]; do
  case $1 in
    --serve)
      serve=1
      if [ $# -gt 1 ]; then
        case $2 in *[!0-9]* | "") ;; *) port=$2; shift ;; esac
      fi
      ;;
    *) echo "usage: scripts/web.sh [--serve [PORT]]" >&2; exit 2 ;;
  esac
  shift
done
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The data archives are made by the desktop build's generators.
if [ ! -f build/dat/kubelo_a.pak ] || [ ! -f build/dat/kubelo_b.pak ] || [ ! -f build/dat/kubelo_c.pak ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build build -j2 --target kubelo_font_data kubelo_picture_data kubelo-sound-data
fi

deps=$(scripts/web-deps.sh | tail -1)
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DKUBELO_WEB_DEPS="$deps" > build-web.configure.log 2>&1 ||
  { cat build-web.configure.log >&2; exit 1; }
rm -f build-web.configure.log
cmake --build build-web -j2 --target kubelo

site=build-web/site
rm -rf "$site"
mkdir -p "$site/dat"
cp web/index.html web/kubelo-page.js web/kubelo-page.css "$site/"
cp build-web/kubelo.js build-web/kubelo.wasm "$site/"
cp build/dat/kubelo_a.pak build/dat/kubelo_b.pak build/dat/kubelo_c.pak "$site/dat/"
echo "web: built $site"

if [ "$serve" = 1 ]; then
  echo "web: serving http://127.0.0.1:$port/ (Ctrl+C ends)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi
