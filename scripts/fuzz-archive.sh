#!/usr/bin/env bash
# Fuzzes the archive reader with libFuzzer for a bounded time.
#
#   scripts/fuzz-archive.sh [SECONDS]     (default 60)
#
# Builds the fuzz target with clang (-fsanitize=fuzzer,address,undefined) and a plain
# kubelo-pak in build-fuzz-archive/, packs a seed corpus of small trees (every version,
# stored and compressed), then fuzzes. Exits non-zero when the fuzzer finds a crash, a
# leak, a hang or undefined behaviour; the failing input is left in
# build-fuzz-archive/artifacts/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${KUBELO_FUZZ_DIR:-$root/build-fuzz-archive}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"

mkdir -p "$out/obj-fuzz" "$out/obj-tool" "$out/artifacts" "$out/corpus"
sources=("$root"/src/archive/*.cpp)
common=(-std=c++20 -I"$root/src" -g)

# Object files in parallel, two at a time (the machine is shared).
build() {  # build DIR FLAGS... -- SOURCES...
  local dir="$1"; shift
  local flags=()
  while [[ "$1" != "--" ]]; do flags+=("$1"); shift; done
  shift
  local objects=()
  for src in "$@"; do
    local obj="$dir/$(basename "${src%.cpp}").o"
    objects+=("$obj")
    if [[ ! -f "$obj" || "$src" -nt "$obj" || -n "$(find "$root/src/archive" -name '*.h' -newer "$obj" -print -quit)" ]]; then
      "$cxx" "${common[@]}" "${flags[@]}" -c "$src" -o "$obj" &
      while (( $(jobs -r | wc -l) >= 2 )); do wait -n; done
    fi
  done
  wait
  printf '%s\n' "${objects[@]}"
}

echo "fuzz-archive: building with $cxx in $out"
mapfile -t fuzzObjects < <(build "$out/obj-fuzz" -O1 -fsanitize=fuzzer-no-link,address,undefined \
  -fno-sanitize-recover=undefined -- "${sources[@]}" "$root/tests/fuzz/archive_fuzz.cpp")
"$cxx" -fsanitize=fuzzer,address,undefined "${fuzzObjects[@]}" -o "$out/archive_fuzz"
mapfile -t toolObjects < <(build "$out/obj-tool" -O2 -- "${sources[@]}" "$root/tools/pak/main.cpp")
"$cxx" "${toolObjects[@]}" -o "$out/kubelo-pak"

# Seed corpus: small trees with the shapes the reader must handle.
seeds="$out/seeds"
rm -rf "$seeds" "$out/trees"
mkdir -p "$seeds" "$out/trees/a/sub/deeper" "$out/trees/a/empty" "$out/trees/b"
printf 'hello hello hello hello hello hello\n' > "$out/trees/a/text.txt"
: > "$out/trees/a/zero.bin"
head -c 600 /dev/zero > "$out/trees/a/sub/zeros.bin"
printf 'abcabcabcabcabcabcabcXYZabcabcabc' > "$out/trees/a/sub/deeper/Fblack.png"
printf '\x83\x61\x83\x61' > "$out/trees/a/sub/$(printf '\x83\x61.wav')"
for i in 1 2 3 4 5 6 7 8; do printf 'RIFF%04dWAVEfmt data %s' "$i" "$i$i$i$i$i$i$i$i" > "$out/trees/b/se$i.wav"; done
for tree in a b; do
  for version in 0 1 2 3 4; do
    "$out/kubelo-pak" pack "$out/trees/$tree" "$seeds/$tree-v$version.pak" --key Vilmartop --version "$version"
    "$out/kubelo-pak" pack "$out/trees/$tree" "$seeds/$tree-v$version-stored.pak" --key Vilmartop --version "$version" --store
  done
done
"$out/kubelo-pak" pack "$out/trees/a" "$seeds/a-cp936.pak" --key Vilmartop --codepage 936

echo "fuzz-archive: fuzzing for $seconds s"
cd "$out"
./archive_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" "$seeds"
