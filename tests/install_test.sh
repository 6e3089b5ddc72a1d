#!/bin/sh
# The game installed as a player gets it: installs the build into a temporary prefix, checks
# the installed files with Debian's validators, runs the installed program headless from
# another folder with a temporary home (the save must land in that home's data folder),
# checks that a portable copy keeps its save beside the program, then builds the Debian
# package, reads its dependencies, has Debian's checker lintian read it (no error allowed),
# and installs and removes it in a private dpkg database (nothing may stay behind).
#
#   install_test.sh BUILD_DIR CMAKE CPACK VERSION INPUT_SCRIPT
#
# Exits 77 (skipped) when the build has no data archives. Every path is quoted: the
# temporary folders deliberately contain spaces and quotes.
set -eu

build="$1" cmake="$2" cpack="$3" version="$4" script="$5"

for pak in kubelo_a kubelo_b kubelo_c; do
  if [ ! -f "$build/dat/$pak.pak" ]; then
    echo "install_test: skipped, $build/dat/$pak.pak is not built"
    exit 77
  fi
done
for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "install_test: $tool is missing (run scripts/install-deps.sh)"; exit 1; }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/kubelo-install.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/pre fix"
home="$tmp/ho me'q"
work="$tmp/else where"
mkdir -p "$home" "$work"

fail() { echo "install_test: $*"; exit 1; }
check_file() { [ -f "$1" ] || fail "missing $1"; }
size_of() { wc -c < "$1" | tr -d ' '; }

# ---- Install ----------------------------------------------------------------------------
"$cmake" --install "$build" --prefix "$prefix" > "$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }
for f in bin/kubelo bin/kubelo-server lib/systemd/system/kubelo-server.service share/man/man6/kubelo-server.6.gz \
         share/kubelo/dat/kubelo_a.pak share/kubelo/dat/kubelo_b.pak share/kubelo/dat/kubelo_c.pak \
         share/applications/kubelo.desktop share/metainfo/org.kubelo.kubelo.metainfo.xml \
         share/man/man6/kubelo.6.gz share/icons/hicolor/16x16/apps/kubelo.png \
         share/icons/hicolor/48x48/apps/kubelo.png share/icons/hicolor/256x256/apps/kubelo.png; do
  check_file "$prefix/$f"
done
cmp -s "$build/dat/kubelo_a.pak" "$prefix/share/kubelo/dat/kubelo_a.pak" || fail "kubelo_a.pak differs"
desktop-file-validate "$prefix/share/applications/kubelo.desktop" || fail "desktop entry is not valid"
appstreamcli validate --no-net "$prefix/share/metainfo/org.kubelo.kubelo.metainfo.xml" || fail "AppStream metadata is not valid"
grep -q '^Name\[ja\]=クベロ$' "$prefix/share/applications/kubelo.desktop" || fail "no Japanese name"
grep -q "release version=\"$version\"" "$prefix/share/metainfo/org.kubelo.kubelo.metainfo.xml" || fail "metadata lacks release $version"
grep -q "<project_license>MIT" "$prefix/share/metainfo/org.kubelo.kubelo.metainfo.xml" || fail "metadata lacks the licence"
gzip -t "$prefix/share/man/man6/kubelo.6.gz" || fail "manual page is not gzip"
# The match server: its unit runs the installed program as a user of its own.
unit="$prefix/lib/systemd/system/kubelo-server.service"
grep -qF "ExecStart=$prefix/bin/kubelo-server " "$unit" || fail "the unit does not run the installed server"
grep -q '^DynamicUser=yes$' "$unit" || fail "the unit does not run the server as a user of its own"
"$prefix/bin/kubelo-server" --help | grep -q -- '--registry' || fail "kubelo-server --help lacks its options"
for f in copyright changelog.gz LICENSE LICENSE.font; do check_file "$prefix/share/doc/kubelo/$f"; done
gzip -dc "$prefix/share/doc/kubelo/changelog.gz" | head -n 1 | grep -q "^kubelo ($version) " || fail "the changelog does not start with $version"
grep -q '^License: Expat$' "$prefix/share/doc/kubelo/copyright" || fail "the copyright file lacks the game's licence"

game="$prefix/bin/kubelo"

# ---- Options -----------------------------------------------------------------------------
"$game" --version > "$tmp/version.txt"
grep -q "^kubelo $version\\( (.*)\\)\\?\$" "$tmp/version.txt" || fail "--version printed: $(cat "$tmp/version.txt")"
grep -q "MIT licence" "$tmp/version.txt" || fail "--version does not name the licence"
"$game" --help > "$tmp/help.txt"
grep -q -- '--save FILE' "$tmp/help.txt" || fail "--help lacks the options"
status=0
"$game" --no-such-option > "$tmp/out.txt" 2> "$tmp/err.txt" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option gave status $status"
[ "$(wc -l < "$tmp/err.txt")" -eq 1 ] || fail "an unknown option printed more than one line"

# ---- The installed program: data from the prefix, save in the home's data folder ----------
run_game() {  # run_game TRACE FRAMES [ENV...] -- runs from $work with a clean environment
  trace="$1" frames="$2"
  shift 2
  (cd "$work" && env -u XDG_DATA_HOME "$@" "$game" --headless --frames "$frames" --input "$script" \
    --trace "$trace" > "$tmp/run.log" 2>&1) || { cat "$tmp/run.log"; fail "the game failed"; }
}
run_game "$tmp/trace.jsonl" 2000 HOME="$home"
grep -q '"scene":9,' "$tmp/trace.jsonl" || fail "the title was never reached"
tail -n 1 "$tmp/trace.jsonl" | grep -q '"scene":1000,' || fail "the game did not end through the end entry"
save="$home/.local/share/kubelo/kubelo.sav"
check_file "$save"
[ "$(size_of "$save")" -eq 84 ] || fail "the save file has $(size_of "$save") bytes"
[ "$(ls -A "$work")" = "" ] || fail "the game wrote into its working folder: $(ls -A "$work")"
if find "$prefix" -name 'kubelo.sav*' | grep -q .; then fail "the game wrote a save file into the prefix"; fi
[ "$(stat -c %a "$home/.local/share/kubelo")" = 700 ] || fail "the data folder is not private"

# XDG_DATA_HOME moves the folder; the one in the home is left alone.
cp "$save" "$tmp/save-before"
xdg="$tmp/x dg\"data"
run_game "$tmp/trace2.jsonl" 300 HOME="$home" XDG_DATA_HOME="$xdg"
check_file "$xdg/kubelo/kubelo.sav"
cmp -s "$save" "$tmp/save-before" || fail "the save in the home changed although XDG_DATA_HOME was set"

# ---- A portable copy keeps its save beside the program ------------------------------------
portable="$tmp/port able"
mkdir -p "$portable"
cp "$game" "$portable/kubelo"
ln -s "$prefix/share/kubelo/dat" "$portable/dat"
rm -f "$save"
game="$portable/kubelo"
run_game "$tmp/trace3.jsonl" 300 HOME="$home"
check_file "$portable/kubelo.sav"
[ ! -e "$save" ] || fail "a portable copy wrote into the home's data folder"
# The build folder is such a copy too.
real_build="$(cd "$build" && pwd -P)"
"$build/kubelo" --help | grep -qF "save file  $real_build/kubelo.sav" || fail "the build does not keep its save beside the program"

# ---- The Debian package --------------------------------------------------------------------
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/package" > "$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$(ls "$tmp/package"/kubelo_"$version"_*.deb)"
dpkg-deb -I "$deb" > "$tmp/deb-info.txt"
depends="$(sed -n 's/^ Depends: //p' "$tmp/deb-info.txt")"
echo "install_test: package depends on: $depends"
for lib in libc6 libstdc++6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libvorbisfile3 libpng16-16 libhiredis0.14 libenet7; do
  echo "$depends" | grep -q "\\(^\\|, \\)$lib\\( \\|,\\|\$\\)" || fail "the package does not depend on $lib"
done
if echo "$depends" | grep -q -- '-dev'; then fail "the package depends on a development package"; fi
grep -q '^ Section: games$' "$tmp/deb-info.txt" || fail "the package is not in section games"
dpkg-deb -c "$deb" > "$tmp/deb-files.txt"
# Debian's layout for games: the program in /usr/games, its data in /usr/share/games.
for f in ./usr/games/kubelo ./usr/games/kubelo-server ./lib/systemd/system/kubelo-server.service \
         ./usr/share/man/man6/kubelo-server.6.gz ./usr/share/games/kubelo/dat/kubelo_a.pak ./usr/share/applications/kubelo.desktop \
         ./usr/share/metainfo/org.kubelo.kubelo.metainfo.xml ./usr/share/icons/hicolor/64x64/apps/kubelo.png \
         ./usr/share/doc/kubelo/copyright ./usr/share/doc/kubelo/changelog.gz; do
  grep -q " $f\$" "$tmp/deb-files.txt" || fail "the package lacks $f"
done
if grep -q ' ./usr/bin/' "$tmp/deb-files.txt"; then fail "the package installs into /usr/bin"; fi
# Unpacked anywhere, the package's program finds the package's data.
dpkg-deb -x "$deb" "$tmp/unpacked"
"$tmp/unpacked/usr/games/kubelo" --help | grep -qF "data       $tmp/unpacked/usr/share/games/kubelo/dat" ||
  fail "the packaged program does not find its data"

dpkg-deb --fsys-tarfile "$deb" | tar -xO ./lib/systemd/system/kubelo-server.service |
  grep -q '^ExecStart=/usr/games/kubelo-server ' || fail "the packaged unit does not run /usr/games/kubelo-server"

# Debian's own checker: no error. Its two warnings are the font's own (see the README).
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" > "$tmp/lintian.txt" 2>&1 || status=$?
cat "$tmp/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"
if grep -q '^E: ' "$tmp/lintian.txt"; then fail "lintian reports errors"; fi

# Installed and removed with dpkg in a database of its own: the program runs from /usr/games
# with its data, and removing the package leaves nothing behind.
root="$tmp/dpkg root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: > "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@"; }
dpkg_root -i "$deb" > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg could not install the package"; }
game="$root/usr/games/kubelo"
run_game "$tmp/trace4.jsonl" 300 HOME="$home"
grep -q '"scene":9,' "$tmp/trace4.jsonl" || fail "the game installed by dpkg did not reach the title"
dpkg_root -r kubelo > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg could not remove the package"; }
left="$(cd "$root" && find . ! -path './var/lib/dpkg*' ! -path . ! -path ./var ! -path ./var/lib)"
[ -z "$left" ] || fail "removing the package left: $left"
echo "install_test: ok"
