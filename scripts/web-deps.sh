#!/bin/sh
# Builds the libraries the browser build links (zlib, libpng, libdeflate, libogg, libvorbis,
# FreeType, HarfBuzz, SDL2, SDL2_ttf; with ENet's and toml++'s headers) with emscripten from Debian's own source packages, at
# the very versions the desktop build links, so that both decode and rasterize alike.
#
# Sources are fetched with apt through a private configuration (its own source list, built
# from the mirrors the system's apt already uses, and its own package lists); /etc/apt is
# left untouched. Built libraries are kept in a cache outside the build folder, keyed by the
# package versions, the emscripten version and this script, so a second build reuses them and
# a missing cache is rebuilt here.
#
# Usage: scripts/web-deps.sh            prints the prefix (include/, lib/) on its last line
# Environment: KUBELO_WEB_CACHE (default ~/.cache/kubelo-web), JOBS (default 2)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${KUBELO_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kubelo-web}
jobs=${JOBS:-2}
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The source packages, named by the desktop's development packages so that the versions match.
dev_packages="zlib1g-dev libpng-dev libdeflate-dev libogg-dev libvorbis-dev libfreetype-dev libharfbuzz-dev libsdl2-dev
libsdl2-ttf-dev"
# Headers taken from the installed development packages as they are.
header_packages="libenet-dev libtomlplusplus-dev"

versions=""
for p in $dev_packages; do
  v=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$p" 2>/dev/null) || {
    echo "web-deps: $p is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
  versions="$versions $v"
done
headers=""
for p in $header_packages; do
  v=$(dpkg-query -W -f='${Package}=${Version}' "$p" 2>/dev/null) || {
    echo "web-deps: $p is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
  headers="$headers $v"
done
emver=$(emcc --version 2>/dev/null | head -1)
key=$( { echo "$versions $headers"; echo "$emver"; cat "$0"; } | sha256sum | cut -c1-16)
prefix="$cache/prefix-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "web-deps: building the browser's libraries into $prefix" >&2
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$cache/src"

# ---- sources, through a private apt configuration ----
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
: > "$apt_dir/sources.list.new"
# One deb-src line per mirror and suite of the system's own sources (deb822 and one-line forms).
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '
    function flush() { if (uris != "" && types ~ /deb/) { n = split(uris, u, " "); m = split(suites, s, " ");
        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
          printf "deb-src [signed-by=%s] %s %s %s\n", (key == "" ? "/usr/share/keyrings/debian-archive-keyring.gpg" : key), u[i], s[j], comps } 
      uris = ""; suites = ""; comps = ""; types = ""; key = "" }
    /^[ \t]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
    /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
    /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
    /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
    END { flush() }' "$f" >> "$apt_dir/sources.list.new"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[ \t]*deb[ \t]\+/deb-src /p' "$f" >> "$apt_dir/sources.list.new"
done
sort -u "$apt_dir/sources.list.new" > "$apt_dir/sources.list"
rm -f "$apt_dir/sources.list.new"
apt_opts="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir -o APT::Sandbox::User=root"

rm -f "$apt_dir/updated"
# The desktop's exact source version when the archive still has it; otherwise the archive's
# newest of that package (Debian's stable updates keep the upstream version and add fixes).
for v in $versions; do
  name=${v%%=*}
  ls "$cache/src/${name}"_*.dsc > /dev/null 2>&1 && continue
  [ -f "$apt_dir/updated" ] || { apt-get $apt_opts -qq update && touch "$apt_dir/updated"; }
  ok=0
  for try in "${v#*=}" $(apt-cache $apt_opts showsrc "$name" | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$cache/src" && apt-get $apt_opts -qq source --download-only "$name=$try" > /dev/null 2>&1); then
      ok=1
      break
    fi
  done
  [ "$ok" = 1 ] || { echo "web-deps: cannot fetch the source package $name" >&2; exit 1; }
done
rm -f "$apt_dir/updated"

# Unpacks a source package (Debian's patches applied) into $work/NAME and prints the folder.
work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work"
unpack() {
  dsc=$(ls "$cache/src/$1"_*.dsc | head -1)
  dpkg-source --no-check -x "$dsc" "$work/$1" > /dev/null
  echo "$work/$1"
}

cflags="-O2"
cm() { # source folder, build folder, options...
  src=$1; bld=$2; shift 2
  emcmake cmake -S "$src" -B "$bld" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_FLAGS="$cflags" -DBUILD_SHARED_LIBS=OFF "$@" > "$bld.log" 2>&1 || { cat "$bld.log" >&2; exit 1; }
  cmake --build "$bld" -j"$jobs" >> "$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
  cmake --install "$bld" >> "$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
}

# A library whose build system does not cross-compile simply: its sources compiled one by one.
lib() { # archive name, compiler flags, sources...
  name=$1; flags=$2; shift 2
  objs=""
  for s in "$@"; do
    o="$work/obj-$name-$(echo "$s" | sha256sum | cut -c1-12).o"
    case $s in *.cc | *.cpp) cc=em++ ;; *) cc=emcc ;; esac
    $cc $cflags $flags -c "$s" -o "$o"
    objs="$objs $o"
  done
  emar rcs "$prefix/lib/lib$name.a" $objs
}

zlib=$(unpack zlib)
# (Debian's zlib source lacks files its CMake build asks for on every platform.)
lib z "-DHAVE_UNISTD_H -DHAVE_STDARG_H" $(for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
  inffast inflate inftrees trees uncompr zutil; do echo "$zlib/$f.c"; done)
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"

png=$(unpack libpng1.6)
cm "$png" "$work/png-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" -DSKIP_INSTALL_PROGRAMS=ON

deflate=$(unpack libdeflate)
lib deflate "-I$deflate" "$deflate"/lib/*.c "$deflate"/lib/x86/*.c "$deflate"/lib/arm/*.c
cp "$deflate/libdeflate.h" "$prefix/include/"

ogg=$(unpack libogg)
# (Their CMake builds cannot read type sizes through emscripten; the sizes are wasm32's.)
mkdir -p "$prefix/include/ogg" "$prefix/include/vorbis"
sed 's/@INCLUDE_INTTYPES_H@/1/; s/@INCLUDE_STDINT_H@/1/; s/@INCLUDE_SYS_TYPES_H@/1/; s/@SIZE16@/int16_t/; s/@USIZE16@/uint16_t/;
  s/@SIZE32@/int32_t/; s/@USIZE32@/uint32_t/; s/@SIZE64@/int64_t/; s/@USIZE64@/uint64_t/' \
  "$ogg/include/ogg/config_types.h.in" > "$prefix/include/ogg/config_types.h"
cp "$ogg/include/ogg/ogg.h" "$ogg/include/ogg/os_types.h" "$prefix/include/ogg/"
lib ogg "-I$prefix/include" "$ogg/src/bitwise.c" "$ogg/src/framing.c"
vorbis=$(unpack libvorbis)
lib vorbis "-I$prefix/include -I$vorbis/include -I$vorbis/lib" $(for f in analysis bitrate block codebook envelope \
  floor0 floor1 info lookup lpc lsp mapping0 mdct psy registry res0 sharedbook smallft synthesis window; do
  echo "$vorbis/lib/$f.c"; done)
lib vorbisfile "-I$prefix/include -I$vorbis/include" "$vorbis/lib/vorbisfile.c"
cp "$vorbis"/include/vorbis/codec.h "$vorbis"/include/vorbis/vorbisfile.h "$prefix/include/vorbis/"

freetype=$(unpack freetype)
# As Debian builds it, on the zlib above rather than FreeType's own copy (whose names clash).
cm "$freetype" "$work/freetype-build" -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON

harfbuzz=$(unpack harfbuzz)
lib harfbuzz "-DHAVE_FREETYPE=1 -I$prefix/include/freetype2 -fno-exceptions -fno-rtti" "$harfbuzz/src/harfbuzz.cc"
mkdir -p "$prefix/include/harfbuzz"
cp "$harfbuzz"/src/hb.h "$harfbuzz"/src/hb-*.h "$prefix/include/harfbuzz/"

sdl=$(unpack libsdl2)
cm "$sdl" "$work/sdl-build" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF

ttf=$(unpack libsdl2-ttf)
lib SDL2_ttf "-DTTF_USE_HARFBUZZ=1 -I$prefix/include/SDL2 -I$prefix/include/freetype2 -I$prefix/include/harfbuzz" \
  "$ttf/SDL_ttf.c"
cp "$ttf/SDL_ttf.h" "$prefix/include/SDL2/"

# A page cannot send UDP: the browser build links web/enet_unavailable.c against ENet's headers
# instead of ENet. toml++ is used as a header-only library.
cp -r /usr/include/enet /usr/include/toml++ "$prefix/include/"

# What was built from what, for the record.
(cd "$cache/src" && ls *.dsc) > "$prefix/SOURCES"
rm -rf "$work"
touch "$prefix/.complete"
echo "web-deps: done" >&2
echo "$prefix"
