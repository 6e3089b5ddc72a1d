#!/usr/bin/env bash
# Fuzzes the archive reader with libFuzzer for a bounded time (scripts/fuzz.sh does the work).
#
#   scripts/fuzz-archive.sh [SECONDS]     (default 60)
set -euo pipefail
exec "$(dirname "$0")/fuzz.sh" archive "${1:-60}"
