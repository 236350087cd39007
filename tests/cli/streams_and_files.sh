#!/bin/bash
# What the command-line cases cannot express, run against the real program: standard output that cannot
# be written, the permission bits of a replaced output, and output names at the file-name limit.
#
#   tests/cli/streams_and_files.sh QUIVANE_BINARY
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QUIVANE_NO_SYSTEM_FONTS=1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

printf 'c = canvas(size = (20, 20))\nc.add(rect(size = (5, 5)))\n' > a.qui

# A result that cannot reach standard output is a failure: status 1 and one line on standard error.
full_message='无法写入标准输出：No space left on device (os error 28)'
for args in "validate a.qui" "inspect a.qui --json" "render a.qui -o full.svg" "--version" "--help"; do
    # shellcheck disable=SC2086
    "$bin" $args > /dev/full 2> err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$args > /dev/full: status $status"
    [ "$(cat err.txt)" = "$full_message" ] || fail "$args > /dev/full: stderr '$(cat err.txt)'"
done

# A replaced output keeps its permission bits; a new output gets 0666 less the mask.
umask 022
for mode in 600 640 755; do
    echo old > kept.svg
    chmod "$mode" kept.svg
    "$bin" render a.qui -o kept.svg > /dev/null || fail "render over a $mode file"
    [ "$(stat -c %a kept.svg)" = "$mode" ] || fail "mode $mode became $(stat -c %a kept.svg)"
    grep -q '^<svg' kept.svg || fail "mode $mode: the output was not replaced"
done
rm -f new.svg
"$bin" render a.qui -o new.svg > /dev/null || fail "render of a new file"
[ "$(stat -c %a new.svg)" = 644 ] || fail "new output has mode $(stat -c %a new.svg)"

# Output names up to the directory's limit can be written, and no temporary file stays behind.
limit=$(getconf NAME_MAX .)
for size in 245 "$limit"; do
    name=$(head -c $((size - 4)) /dev/zero | tr '\0' 'n').svg
    "$bin" render a.qui -o "$name" > out.txt 2> err.txt || fail "name of $size bytes: $(cat err.txt)"
    [ -f "$name" ] || fail "name of $size bytes was not written"
    rm -f "$name"
done
name=$(head -c $((limit - 3)) /dev/zero | tr '\0' 'n').svg
"$bin" render a.qui -o "$name" > /dev/null 2> err.txt && fail "a name past the limit was written"
[ "$(cat err.txt)" = "File name too long (os error 36)" ] || fail "name past the limit: '$(cat err.txt)'"
leftovers=$(find . -name '*.tmp' | wc -l)
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left"

[ "$failures" -eq 0 ] || exit 1
echo "streams and files: all checks passed"
