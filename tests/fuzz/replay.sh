#!/usr/bin/env bash
# One fuzz target of the test build over its seeds and dictionary (seeds.py, from the tree at every run),
# then over inputs changed from them for SECONDS (default 2; FUZZ_SECONDS overrides), under that build's
# sanitizers. An input that fails is kept in CRASH_DIR/NAME/ and named in the output.
#
#   replay.sh NAME BINARY MAX_LEN CRASH_DIR [SECONDS]
set -euo pipefail
name=$1 binary=$2 max_len=$3 crashes=$4/$1 seconds=${5:-${FUZZ_SECONDS:-2}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/seeds.py" "$name" "$work/seeds" "$work/dict" 2>/dev/null
mkdir -p "$crashes"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec "$binary" -seconds="$seconds" -max_len="$max_len" -timeout=10 -dict="$work/dict" \
    -artifact_prefix="$crashes/" "$work/seeds"
