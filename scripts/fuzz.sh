#!/usr/bin/env bash
# Fuzzes what the game reads with libFuzzer, each target for a bounded time.
#
#   scripts/fuzz.sh TARGET|all [SECONDS]     (default 60 seconds per target)
#
# Targets (tests/fuzz/TARGET_fuzz.cpp): archive (the data archives), replay (replay files),
# settings (the save file and what takes its values), input_script (input scripts), png, wav
# and ogg (pictures, effects and music through the platform's own loading), net_packet (online
# play's packets, read and taken by a rollback session), user_settings (the game's settings file),
# server_packet (the match server's rooms taking scripts of connections, packets and disconnections),
# web_peer (the match server's WebSocket peers beside UDP ones: connections, message pieces,
# writes and ends, and the checks of request paths and replay names).
#
# Builds every target with clang (-fsanitize=fuzzer,address,undefined, the whole game compiled
# for fuzzing) in build-fuzz/, makes seed corpora from real files (the game's own archives and
# their members when build/dat holds them, a save file and a replay recorded by the game, the
# test scripts, small sounds made with sox), then fuzzes. The corpus grows in
# build-fuzz/corpus/TARGET between runs. Exits non-zero when a target finds a crash, a leak,
# a hang or undefined behaviour; the failing input is left in build-fuzz/artifacts/TARGET/.
# Each target's executions are summed up in build-fuzz/summary.txt.
set -euo pipefail

targetArg="${1:-}"
seconds="${2:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${KUBELO_FUZZ_DIR:-$root/build-fuzz}"
all=(archive replay settings input_script png wav ogg net_packet user_settings server_packet web_peer)
case "$targetArg" in
  all) targets=("${all[@]}") ;;
  archive|replay|settings|input_script|png|wav|ogg|net_packet|user_settings|server_packet|web_peer) targets=("$targetArg") ;;
  *) echo "usage: scripts/fuzz.sh TARGET|all [SECONDS]   (TARGET: ${all[*]})" >&2; exit 2 ;;
esac
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz: SECONDS must be a whole number" >&2; exit 2; }

cc="${CC_FUZZ:-$(command -v clang-14 || command -v clang)}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"
mkdir -p "$out"
echo "fuzz: building with $cxx in $out"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKUBELO_FUZZ=ON -DBUILD_TESTING=OFF -DKUBELO_BUILD_DATA=OFF > "$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; exit 1; }
buildTargets=(kubelo-pak)
for t in "${targets[@]}"; do buildTargets+=("${t}_fuzz"); done
cmake --build "$out" -j2 --target "${buildTargets[@]}" > "$out/build.log" 2>&1 || { tail -50 "$out/build.log"; exit 1; }
pak="$out/kubelo-pak"

# The game's data, as the release build made it, and a game that can record a save and a replay.
dat="$root/build/dat"
game="$root/build/kubelo"
key=Vilmartop
extracted="$out/extracted"
if [[ -f "$dat/kubelo_a.pak" && ! -d "$extracted/a" ]]; then
  "$pak" extract "$dat/kubelo_a.pak" "$extracted/a" --key "$key" > /dev/null
  "$pak" extract "$dat/kubelo_b.pak" "$extracted/b" --key "$key" > /dev/null
fi

# Copies the smallest files matching NAME under DIR (at most COUNT, each at most BYTES) to SEEDS.
# The list is cut with sed, which reads it to the end: head would leave sort writing into a
# closed pipe, and under pipefail its SIGPIPE would end the script.
smallest() {  # smallest DIR NAME COUNT BYTES SEEDS
  [[ -d "$1" ]] || return 0
  find "$1" -type f -iname "$2" -size -"$4"c -printf '%s %p\n' | sort -n | sed -n "1,${3}p" | cut -d' ' -f2- |
    while read -r file; do cp "$file" "$5/"; done
}

# A save file and a replay file written by the game itself: a short endless game from the menus.
recorded="$out/recorded"
if [[ -x "$game" && ! -f "$recorded/kubelo.sav" ]]; then
  rm -rf "$recorded" && mkdir -p "$recorded"
  "$game" --headless --frames 1500 --input "$root/tests/scripts/menus_to_endless.txt" --save "$recorded/kubelo.sav" \
    > /dev/null 2>&1 || true
fi

seedsFor() {  # seedsFor TARGET DIR
  local target="$1" seeds="$2"
  case "$target" in
    archive)
      local trees="$out/trees"
      rm -rf "$trees"
      mkdir -p "$trees/a/sub/deeper" "$trees/a/empty" "$trees/b"
      printf 'hello hello hello hello hello hello\n' > "$trees/a/text.txt"
      : > "$trees/a/zero.bin"
      head -c 600 /dev/zero > "$trees/a/sub/zeros.bin"
      printf 'abcabcabcabcabcabcabcXYZabcabcabc' > "$trees/a/sub/deeper/Fblack.png"
      printf '\x83\x61\x83\x61' > "$trees/a/sub/$(printf '\x83\x61.wav')"
      printf 'soft' > "$trees/b/$(printf '\x83\x5c\x83\x74\x83\x67.txt')"
      for i in 1 2 3 4 5 6 7 8; do printf 'RIFF%04dWAVEfmt data %s' "$i" "$i$i$i$i$i$i$i$i" > "$trees/b/se$i.wav"; done
      for tree in a b; do
        for version in 0 1 2 3 4; do
          "$pak" pack "$trees/$tree" "$seeds/$tree-v$version.pak" --key "$key" --version "$version" > /dev/null
          "$pak" pack "$trees/$tree" "$seeds/$tree-v$version-stored.pak" --key "$key" --version "$version" --store > /dev/null
        done
      done
      "$pak" pack "$trees/a" "$seeds/a-cp936.pak" --key "$key" --codepage 936 > /dev/null
      "$pak" pack "$trees/b" "$seeds/b-cp932.pak" --key "$key" --codepage 932 > /dev/null
      # A small archive of the game's own pictures, packed as the game's archives are.
      if [[ -d "$extracted/a" ]]; then
        rm -rf "$trees/game" && mkdir -p "$trees/game"
        smallest "$extracted/a" '*.png' 6 2000 "$trees/game"
        "$pak" pack "$trees/game" "$seeds/game-pictures.pak" --key "$key" > /dev/null
      fi
      ;;
    replay)
      find "$recorded/replays" -name '*.kbr' -exec cp {} "$seeds/" \; 2>/dev/null || true
      printf 'KUBELORP\x01\x00' > "$seeds/header-only.kbr"
      ;;
    settings)
      [[ -f "$recorded/kubelo.sav" ]] && cp "$recorded/kubelo.sav" "$seeds/recorded.sav"
      # The defaults, a short file, and a file with values outside their ranges.
      printf '\0\0\0\0\0\0\0\0\3\0\0\0\12\0\0\0' > "$seeds/short.sav"
      head -c 84 /dev/zero | tr '\0' '\377' > "$seeds/all-ones.sav"
      ;;
    user_settings)
      printf '[game]\nlanguage = "en"\n\n[keys.player1]\nleft = "A"\nright = "D"\n\n[keys.player2]\npause = "Num0"\n\n[net]\nlast_join = "127.0.0.1:7654"\nhost_port = 7654\nname = "mika"\n' > "$seeds/full.toml"
      printf '[net]\nhost_port = 70000\n[mods]\nhat = "crown"\n' > "$seeds/odd.toml"
      ;;
    net_packet)
      # One packet of each kind, as the game writes them (LEB128 numbers after the type byte).
      printf '\x01\x01\x050.2.0\x85\x03\x04mika' > "$seeds/hello.bin"
      printf '\x02\x02\x050.2.0\x050.3.1' > "$seeds/refuse.bin"
      printf '\x03\x04\x02\x01' > "$seeds/choice.bin"
      printf '\x04\x02\x03\x05' > "$seeds/host-choice.bin"
      printf '\x05\x01\xff\xff\x03\x9f\x8d\x06\x03\x01\x09\x03\xa8\xc3\x01\x02' > "$seeds/start.bin"
      printf '\x06\x00\x04\x01\x02\x84\x02\x10\x03\x05\x03\x10\x80\x01\x40\x05' > "$seeds/inputs.bin"
      printf '\x07\x3b\xef\xbe\xad\xde\x0d' > "$seeds/check.bin"
      printf '\x08\x01' > "$seeds/retry.bin"
      printf '\x09\x90\x03' > "$seeds/forfeit.bin"
      printf '\x0a\x00' > "$seeds/leave.bin"
      printf '\x0b\x77' > "$seeds/desync.bin"
      ;;
    server_packet)
      # Two players meet in room CAFE, the host starts, both send buttons, a viewer comes.
      # Steps: op (0 connect, 1 packet (+4 reliable), 2 disconnect, 3 tick), peer, then length and bytes.
      meet='\x0c\x00\x04CAFE\x01a'
      printf "\x00\x01\x00\x02\x05\x01\x08${meet}\x05\x02\x08${meet}" > "$seeds/meet.bin"
      printf "\x00\x01\x00\x02\x05\x01\x08${meet}\x05\x02\x08${meet}\x05\x01\x10\x05\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x0c\x06\x00\x02\x01\x01\x00\x02\x00\x00\x00\x80\x80\x01\x00\x03\x01" > "$seeds/start.bin"
      printf "\x00\x03\x05\x03\x08\x0c\x01\x04CAFE\x01v\x13\x03\x02\x03" > "$seeds/viewer.bin"
      ;;
    web_peer)
      # Two WebSockets meet in room CAFE (their Meet in one piece each), their queues are
      # written, a UDP viewer comes, time passes. Steps: op (0 open, 1 piece (+8 first, +16
      # last), 2 end, 3 write, 4-6 UDP connect, packet, leave, 7 tick or (+8) a path), slot, then
      # length and bytes.
      meet='\x0c\x00\x04CAFE\x01a'
      printf "\x00\x28\x00\x29\x19\x00\x09${meet}\x19\x01\x09${meet}\x03\x00\x03\x01\x04\x02\x0d\x02\x09\x0c\x01\x04CAFE\x01v\x07\x01\x03\x00" > "$seeds/meet.bin"
      printf '\x0f\x00\x0e/../secret.txt\x0f\x00\x0b/dat/a.pak/\x0f\x00\x28\x32\x30\x32\x36\x30\x35\x30\x31-120000-000001-versus-server.kbr' > "$seeds/paths.bin"
      ;;
    input_script)
      cp "$root"/tests/scripts/*.txt "$seeds/"
      printf '1 left +\n2 decide +\n3 decide -\n# comment\n\n9 pause +\n' > "$seeds/board.txt"
      ;;
    png)
      smallest "$extracted/a" '*.png' 40 12000 "$seeds"
      ;;
    wav)
      smallest "$extracted/b" '*.wav' 3 40000 "$seeds"
      if command -v sox > /dev/null; then
        local i=0
        for format in "-b 8 -e unsigned-integer -c 1 -r 11025" "-b 16 -e signed-integer -c 2 -r 44100" \
                      "-b 24 -e signed-integer -c 1 -r 48000" "-b 32 -e floating-point -c 2 -r 22050" \
                      "-e u-law -c 1 -r 8000" "-e a-law -c 1 -r 8000" "-e ima-adpcm -c 1 -r 22050" \
                      "-e ms-adpcm -c 2 -r 22050"; do
          # shellcheck disable=SC2086
          sox -n $format "$seeds/tone$((i += 1)).wav" synth 0.02 sine 440 2> /dev/null || true
        done
        # SDL also reads a file that starts straight at "WAVE", with no RIFF header.
        if [[ -f "$seeds/tone2.wav" ]]; then tail -c +9 "$seeds/tone2.wav" > "$seeds/no-riff-header.wav"; fi
      fi
      ;;
    ogg)
      if command -v sox > /dev/null; then
        sox -n -r 44100 -c 1 "$seeds/mono.ogg" synth 0.05 sine 440 2> /dev/null || true
        sox -n -r 44100 -c 2 "$seeds/stereo.ogg" synth 0.1 sine 440 sine 660 2> /dev/null || true
        sox -n -r 22050 -c 1 "$seeds/other-rate.ogg" synth 0.05 sine 440 2> /dev/null || true
      fi
      # The damaged and chained files kept with the tests (links one after another, each with
      # its own headers; one whose last link is cut short inside its headers).
      cp "$root"/tests/media/*.ogg "$seeds/"
      # The opening of the game's own music: its headers and first pages.
      if [[ -f "$extracted/b/title.ogg" ]]; then head -c 12000 "$extracted/b/title.ogg" > "$seeds/title-start.ogg"; fi
      ;;
  esac
}

maxLen() {
  case "$1" in
    png) echo 16384 ;;
    wav | ogg) echo 40000 ;;
    *) echo 8192 ;;
  esac
}

status=0
summary="$out/summary.txt"
: > "$summary"
for target in "${targets[@]}"; do
  seeds="$out/seeds/$target"
  corpus="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$artifacts"
  seedsFor "$target" "$seeds"
  echo "fuzz: $target for $seconds s ($(find "$seeds" -type f | wc -l) seeds, $(find "$corpus" -type f | wc -l) in the corpus)"
  log="$out/$target.log"
  asanOptions="detect_leaks=1"
  # An allocation made inside the Vorbis libraries (built without frame pointers) is traced
  # back to the game's call only by the slow unwinder; the leak suppressions need that call.
  [[ "$target" == ogg ]] && asanOptions+=":fast_unwind_on_malloc=0"
  if (cd "$out" && ASAN_OPTIONS="${ASAN_OPTIONS:-$asanOptions}" LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" \
        "$out/fuzz/${target}_fuzz" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(maxLen "$target")" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1); then
    result=ok
  else
    result=FAILED
    status=1
    tail -60 "$log"
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  echo "fuzz: $target: $result, ${runs:-?} executions in $seconds s, corpus $(find "$corpus" -type f | wc -l) files" |
    tee -a "$summary"
done
exit "$status"
