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

# The data archives and the icon are made by the desktop build's generators.
if [ ! -f build/dat/kubelo_a.pak ] || [ ! -f build/dat/kubelo_b.pak ] || [ ! -f build/dat/kubelo_c.pak ] ||
  [ ! -x build/kubelo-pak ] || [ ! -f build/dist/icons/kubelo-512.png ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build build -j2 --target kubelo_font_data kubelo_picture_data kubelo-sound-data kubelo-pak kubelo_icons
fi

# The page reads archives scrambled with the desktop build's key.
key=$(sed -n 's/^KUBELO_ARCHIVE_KEY:STRING=//p' build/CMakeCache.txt)
deps=$(scripts/web-deps.sh | tail -1)
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DKUBELO_WEB_DEPS="$deps" -DKUBELO_ARCHIVE_KEY="$key" \
  > build-web.configure.log 2>&1 ||
  { cat build-web.configure.log >&2; exit 1; }
rm -f build-web.configure.log
cmake --build build-web -j2 --target kubelo

site=build-web/site
rm -rf "$site"
mkdir -p "$site/dat" "$site/icons"
cp web/index.html web/kubelo-page-texts.js web/kubelo-page.js web/kubelo-touch.js web/kubelo-page.css web/manifest.webmanifest "$site/"
for size in 128 256 512; do cp "build/dist/icons/kubelo-$size.png" "$site/icons/"; done
cp build-web/kubelo.js build-web/kubelo.wasm "$site/"
cp build/dat/kubelo_c.pak "$site/dat/"
# The pictures are recompressed without loss (optipng, colour types and bit depths kept, so the
# decoded pixels are the same): about a seventh less to download. Kept between builds; only
# pictures that changed are done again.
pictures=build-web/pictures
mkdir -p "$pictures"
for f in build/gen/kubelo_a/*; do
  out="$pictures/$(basename "$f")"
  [ "$out" -nt "$f" ] && continue
  cp "$f" "$out"
  case $f in *.png) echo "$out" ;; esac
done | xargs -r -P 2 -n 16 optipng -quiet -o2 -nx
for f in "$pictures"/*; do [ -e "build/gen/kubelo_a/$(basename "$f")" ] || rm -f "$f"; done
# The pictures that only the play modes show (the characters' faces of the stage and versus
# modes, the stage cards, the ending's closing picture) come after the title, in an archive of
# their own (kubelo_a_late.pak, read for the same names); the title needs the rest.
rm -rf build-web/pictures-first build-web/pictures-late
mkdir -p build-web/pictures-first build-web/pictures-late
for f in "$pictures"/*; do
  case $(basename "$f") in
    st[0-9]*.png | stagech*.png | ThankYou.png) ln "$f" build-web/pictures-late/ ;;
    *) ln "$f" build-web/pictures-first/ ;;
  esac
done
build/kubelo-pak pack build-web/pictures-first "$site/dat/kubelo_a.pak" --key "$key" > /dev/null
build/kubelo-pak pack build-web/pictures-late "$site/dat/kubelo_a_late.pak" --key "$key" > /dev/null
# The music is the largest download by far: the page gets the same pieces re-encoded at Vorbis
# quality 0 (about 56 instead of 128 kbit/s, the same length to the sample), which halves the
# archive; the effects are as they are. Played through the same decoder and mixer. The effects
# and the title's music come before the title (kubelo_b.pak); the music of the play modes in
# an archive of its own that the page fetches once the title is up (kubelo_b_late.pak, read
# for the same names).
sounds=build-web/sounds
rm -rf "$sounds"
mkdir -p "$sounds/first" "$sounds/late"
for f in build/gen/kubelo_b/*; do
  case $f in
    */title.ogg) echo "$f first" ;;
    *.ogg) echo "$f late" ;;
    *) cp "$f" "$sounds/first/" ;;
  esac
done | xargs -P 2 -L 1 sh -c 'sox "$2" -C 0 "$1/$3/$(basename "$2")"' - "$sounds"
build/kubelo-pak pack "$sounds/first" "$site/dat/kubelo_b.pak" --key "$key" > /dev/null
build/kubelo-pak pack "$sounds/late" "$site/dat/kubelo_b_late.pak" --key "$key" > /dev/null

# The build's version and files, for the page and its service worker (web/kubelo-sw.js): a new
# version is a new worker, which fetches the new files and takes over at the next start.
first="index.html kubelo-build.js kubelo-touch.js kubelo-page-texts.js kubelo-page.js kubelo-page.css manifest.webmanifest
icons/kubelo-128.png icons/kubelo-256.png icons/kubelo-512.png kubelo.js kubelo.wasm dat/kubelo_a.pak dat/kubelo_b.pak
dat/kubelo_c.pak"
late="dat/kubelo_a_late.pak dat/kubelo_b_late.pak"
list() { printf '"%s", ' "$@" | sed 's/, $//'; }
# The files inside the late archives, by the names the game asks for (lower case).
members() { # the folder the game names (dat/kubelo_a), the folder packed
  # shellcheck disable=SC2046
  list $(ls "$2" | tr 'A-Z' 'a-z' | sed "s|^|$1/|")
}
# shellcheck disable=SC2086
version=$(cd "$site" && cat $(echo "$first $late" | tr ' ' '\n' | grep -v '^kubelo-build.js$') | sha256sum | cut -c1-16)
# shellcheck disable=SC2086
build_json="{\"version\": \"$version\", \"files\": [$(list $first)], \"late\": [$(list $late)],
  \"lateFiles\": [$(members dat/kubelo_a build-web/pictures-late), $(members dat/kubelo_b "$sounds/late")]}"
echo "self.KUBELO_BUILD = $build_json;" > "$site/kubelo-build.js"
one_line=$(echo "$build_json" | tr -d '\n')
sed "s|^const BUILD = .*|const BUILD = $one_line;|" web/kubelo-sw.js > "$site/kubelo-sw.js"
grep -q "\"$version\"" "$site/kubelo-sw.js" || { echo "web: cannot write the build into kubelo-sw.js" >&2; exit 1; }
echo "web: built $site (version $version)"

if [ "$serve" = 1 ]; then
  echo "web: serving http://127.0.0.1:$port/ (Ctrl+C ends)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
fi
