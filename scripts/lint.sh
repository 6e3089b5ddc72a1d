#!/bin/sh
# Checks the code's form: no include in src/ runs up a layer (scripts/check_layers.py),
# clang-format must leave every C++ file as it is (.clang-format), and clang-tidy must find
# nothing (.clang-tidy) in the sources, tools, benchmarks and tests, using the compile commands
# of the build in BUILD_DIR (default build/).
#
#   scripts/lint.sh [BUILD_DIR]          both checks
#   scripts/lint.sh --format-only        the formatting alone (no build needed)
#   scripts/lint.sh --fix-format         formats the files in place
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
files="$(git ls-files '*.cpp' '*.h')"
case "${1:-}" in
  --fix-format)
    # shellcheck disable=SC2086  # one name per word; the project's file names have no spaces
    clang-format -i $files
    exit 0
    ;;
esac
python3 scripts/check_layers.py
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files; then
  echo "lint: the files above are not formatted; run scripts/lint.sh --fix-format" >&2
  exit 1
fi
echo "lint: formatting ok"
[ "${1:-}" = "--format-only" ] && exit 0
build="${1:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
run-clang-tidy -p "$build" -quiet -j 2 "$root/(src|tools|bench|tests)/" > "$out" 2>&1 || true
if grep -E '(warning|error): ' "$out" | grep -v 'warnings generated' > /dev/null; then
  grep -E -A3 '(warning|error): ' "$out" >&2
  echo "lint: clang-tidy found problems" >&2
  exit 1
fi
echo "lint: clang-tidy ok"
