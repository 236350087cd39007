#!/bin/bash
# What the command-line cases cannot express, run against the real program: standard output that cannot
# be written (also by the language server), the permission bits of a replaced output, output names at the
# file-name limit, and interrupts while the output is being written (with strace, when it can trace here).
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

# The language server ends when a message cannot be written, or its input cannot be read: status 1 and
# the system's text.
printf 'Content-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":1,"method":"shutdown"}' > shutdown.lsp
"$bin" lsp --stdio < shutdown.lsp > /dev/full 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "lsp > /dev/full: status $status"
[ "$(cat err.txt)" = "No space left on device (os error 28)" ] || fail "lsp > /dev/full: stderr '$(cat err.txt)'"
"$bin" lsp --stdio < . > out.txt 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "lsp < directory: status $status"
[ "$(cat err.txt)" = "Is a directory (os error 21)" ] || fail "lsp < directory: stderr '$(cat err.txt)'"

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

# An interrupt while the output is written removes the temporary file and leaves the old output as it was.
# strace holds the program for a second in the one fchmod of a write that replaces an output, after the
# temporary file is created and before it is renamed; the signal arrives meanwhile.
if strace -o /dev/null true 2> /dev/null; then
    set -m # background jobs of a script would otherwise start with SIGINT ignored
    for sig in INT TERM HUP; do
        rm -f sig.svg*
        echo old > sig.svg
        chmod 600 sig.svg
        ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=fchmod -e inject=fchmod:delay_enter=1s \
            "$bin" render a.qui -o sig.svg > /dev/null 2>&1 &
        tracer=$!
        temp=
        for ((i = 0; i < 1000; i++)); do
            temp=$(find . -maxdepth 1 -name 'sig.svg.quivane-*.tmp' | head -1)
            [ -n "$temp" ] && break
            sleep 0.02
        done
        if [ -z "$temp" ]; then
            fail "SIG$sig: no temporary file appeared"
            wait "$tracer" 2> /dev/null
            continue
        fi
        pid=${temp#./sig.svg.quivane-}
        kill -s "$sig" "${pid%.tmp}"
        wait "$tracer" 2> /dev/null
        status=$?
        [ "$status" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: status $status"
        [ ! -e "$temp" ] || fail "SIG$sig: $temp left behind"
        [ "$(cat sig.svg)" = old ] || fail "SIG$sig: the old output was changed"
    done
    set +m
else
    echo "interrupts: skipped (strace cannot trace here)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "streams and files: all checks passed"
