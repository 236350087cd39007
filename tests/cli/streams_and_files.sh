#!/bin/bash
# What the command-line cases cannot express, run against the real program: standard output that cannot
# be written or is closed (also for the language server), limits of the process's memory, the permission
# bits of a replaced output, output names at the file-name limit, and interrupts while the output is being
# written (with strace, when it can trace here).
#
#   tests/cli/streams_and_files.sh QUIVANE_BINARY
set -u
bin=$(realpath "$1")
fixtures=$(realpath "$(dirname "$0")/../fixtures")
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

# A closed standard output cannot take the result either: the same failure with the closed descriptor's
# reason. The descriptor is held on /dev/null so that no file the program opens takes its place: a rendered
# output stays whole, with nothing of the result in it.
closed_message='无法写入标准输出：Bad file descriptor (os error 9)'
for args in "validate a.qui" "inspect a.qui --json" "render a.qui -o closed.svg" "--version"; do
    # shellcheck disable=SC2086
    "$bin" $args >&- 2> err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "$args >&-: status $status"
    [ "$(cat err.txt)" = "$closed_message" ] || fail "$args >&-: stderr '$(cat err.txt)'"
done
grep -q '已导出' closed.svg && fail "render >&-: the result went into the output"
tail -c 7 closed.svg | grep -q '</svg>' || fail "render >&-: the output is not whole"
"$bin" validate a.qui >&- 2>&-
status=$?
[ "$status" -eq 1 ] || fail "validate >&- 2>&-: status $status"

# The language server ends when a message cannot be written, or its input cannot be read: status 1 and
# the system's text.
printf 'Content-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":1,"method":"shutdown"}' > shutdown.lsp
"$bin" lsp --stdio < shutdown.lsp > /dev/full 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "lsp > /dev/full: status $status"
[ "$(cat err.txt)" = "No space left on device (os error 28)" ] || fail "lsp > /dev/full: stderr '$(cat err.txt)'"
"$bin" lsp --stdio < shutdown.lsp >&- 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "lsp >&-: status $status"
[ "$(cat err.txt)" = "Bad file descriptor (os error 9)" ] || fail "lsp >&-: stderr '$(cat err.txt)'"
"$bin" lsp --stdio < . > out.txt 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "lsp < directory: status $status"
[ "$(cat err.txt)" = "Is a directory (os error 21)" ] || fail "lsp < directory: stderr '$(cat err.txt)'"

# A document that is no regular file is refused with what it is: a FIFO, and a link to standard input
# whether that is a pipe or a device.
mkfifo pipe.qui
ln -s /dev/stdin stdin.qui
for run in "pipe.qui < /dev/null|pipe.qui:0:0: E_ASSET: 不是普通文件（FIFO）" \
    "stdin.qui < /dev/null|stdin.qui:0:0: E_ASSET: 不是普通文件（字符设备）" \
    "stdin.qui < <(echo x)|stdin.qui:0:0: E_ASSET: 不是普通文件（FIFO）"; do
    eval "\"\$bin\" validate ${run%%|*}" > out.txt 2> err.txt
    status=$?
    [ "$status" -eq 1 ] || fail "validate ${run%%|*}: status $status"
    [ "$(cat err.txt)" = "${run#*|}" ] || fail "validate ${run%%|*}: stderr '$(cat err.txt)'"
done

# Under a limit of the address space or of the data segment the memory ceiling follows the limit, set from
# what the process has mapped and set again as each library is opened: a small document runs when the limit
# holds the libraries its command opens, and otherwise, like a document that keeps allocating under any
# limit, ends with status 1 and the ceiling's one line naming the limit, never by a signal nor in a loader's
# message. The limits are far from where either outcome turns (a small image to SVG needs some 20 MiB of
# address space, to PNG some 50, text or a plot to PDF some 100 with the allowances). Not for a sanitized
# program, whose shadow memory needs an unlimited address space: run it against the optimised one
# (docs/development.md).
if command -v prlimit > /dev/null && ! grep -q __asan_init "$bin"; then
    cp "$fixtures/fonts/DejaVuSans.ttf" .
    python3 -c '
import struct, zlib
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
raw = b"".join(b"\0" + bytes(v for x in range(16) for v in (x * 16, y * 16, 128)) for y in range(16))
open("tile.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
                             + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
'
    printf 'c = canvas(size = (40, 20))\nc.add(text("Limits · όρια", font_family = "DejaVuSans.ttf"))\n' > text.qui
    printf 'c = canvas(size = (40, 20))\nc.add(image("tile.png"), size = (10, 10))\n' > image.qui
    printf '%s\n' 'style { text { font_family: "DejaVuSans.ttf"; } }' 'c = canvas(size = (60, 40))' \
        'p = plot(size = (60, 40))' 'p.line(x = [1, 2, 3], y = [2, 4, 3], marker = "circle")' 'c.add(p)' > plot.qui
    # Texts of 128 MiB, one after another: past any ceiling.
    printf '%s\n' 'c = canvas(size = (40, 20))' 's = "x"' 'for i in range(27) { s = s + s }' 'parts = []' \
        'for i in range(64) { parts = append(parts, s + str(i)) }' 'c.add(rect(size = (10, 10)))' > large.qui
    # A limit, the runs that succeed, and the runs that end at the ceiling (with large.qui in every format);
    # "validate" of a document runs where its SVG does. A run near where its outcome turns is in neither.
    all="text.svg text.png text.pdf image.svg image.png image.pdf plot.svg plot.png plot.pdf"
    # The figures docs/development.md states: every small document to SVG and with validate from 72 MiB up,
    # and in every format from 128 MiB up.
    for expected in "as 40|image.svg plot.svg|text.svg text.png text.pdf plot.png plot.pdf" \
        "as 72|image.svg image.png image.pdf text.svg plot.svg|" \
        "as 100|image.svg image.png image.pdf text.svg plot.svg|" "as 128|$all|" "as 200|$all|" "as 1024|$all|" \
        "data 4||$all" "data 64|$all|"; do
        IFS='|' read -r limit runs refused <<< "$expected"
        read -r resource mib <<< "$limit"
        shown="$mib MiB"
        [ "$mib" -eq 1024 ] && shown="1 GiB"
        for run in $runs $refused large.svg large.png large.pdf; do
            doc=${run%.*}
            want=1
            [[ " $runs " == *" $run "* ]] && want=0
            args=(render "$doc.qui" -o "limited.${run##*.}" --warnings hide)
            for command in render validate; do
                [ "$command" = validate ] && { [ "${run##*.}" = svg ] || continue; } && args=(validate "$doc.qui")
                what="${args[*]} under --$resource=${mib}M"
                prlimit --"$resource"=$((mib << 20)) "$bin" "${args[@]}" > /dev/null 2> err.txt
                status=$?
                if [ "$status" -ne "$want" ]; then
                    fail "$what: status $status, expected $want: '$(head -c 300 err.txt)'"
                elif [ "$status" -eq 1 ]; then
                    grep -q "E_LIMIT: 内存用量.*RLIMIT_${resource^^} 为 $shown" err.txt || fail "$what: '$(cat err.txt)'"
                    [ "$(wc -l < err.txt)" -eq 1 ] || fail "$what: more than one line"
                fi
            done
        done
    done
fi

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
[ "$(cat err.txt)" = "$name:0:0: E_RENDER: 无法写入输出文件：File name too long (os error 36)" ] ||
    fail "name past the limit: '$(cat err.txt)'"
# Past the limit of a file's size the write fails (the signal that would end the process is ignored): the
# output's diagnostic, status 1, and no file left, in every format.
if command -v prlimit > /dev/null; then
    {
        echo 'c = canvas(size = (100, 100))'
        for ((i = 0; i < 100; i++)); do
            echo "c.add(rect(size = ($((i % 10 + 1)), 7), fill = \"#$(printf '%02x%02x%02x' $((i * 2)) $((255 - i)) $((i * 37 % 256)))\"), offset = ($((i % 10 * 10)), $((i / 10 * 10))))"
        done
    } > big.qui
    for format in svg png pdf; do
        rm -f "limited.$format"
        prlimit --fsize=1000 "$bin" render big.qui -o "limited.$format" > /dev/null 2> err.txt
        status=$?
        [ "$status" -eq 1 ] || fail "$format past the file size limit: status $status"
        [ "$(cat err.txt)" = "limited.$format:0:0: E_RENDER: 无法写入输出文件：File too large (os error 27)" ] ||
            fail "$format past the file size limit: stderr '$(cat err.txt)'"
        [ -e "limited.$format" ] && fail "$format past the file size limit: a file was left"
    done
fi
leftovers=$(find . -name '*.tmp' | wc -l)
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left"

# The program's modules are looked for beside it and in ../lib/quivane only, and must carry its own build's
# stamp. A copy without them ends in one diagnostic with status 1 (never an abort); a module of another
# build beside it is not used.
mkdir -p alone/bin
cp "$bin" alone/bin/quivane
# Two filled discs that overlap: fusing them needs the polygon module (shapes without ink are not clipped).
cat > fused.qui << 'EOF'
c = canvas(size = (80, 60))
a = c.add(ellipse(size = (20, 20), fill = "#000000"), offset = (10, 10))
b = c.add(ellipse(size = (20, 20), fill = "#000000"), offset = (20, 10))
c.fuse(a, b)
EOF
env -u QUIVANE_MODULE_DIR alone/bin/quivane validate fused.qui > /dev/null 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "fuse without the polygon module: status $status"
grep -q '^fused.qui:0:0: E_MODULE: 无法加载程序模块：libquivane_clip.so not found' err.txt ||
    fail "fuse without the polygon module: '$(cat err.txt)'"
[ "$(wc -l < err.txt)" -eq 1 ] || fail "fuse without the polygon module: more than one line"
env -u QUIVANE_MODULE_DIR alone/bin/quivane render a.qui -o alone.png > /dev/null 2> err.txt
status=$?
[ "$status" -eq 1 ] || fail "PNG without the drawing module: status $status"
grep -q '^alone.png:0:0: E_RENDER: 无法加载绘图模块：libquivane_draw.so not found' err.txt ||
    fail "PNG without the drawing module: '$(cat err.txt)'"
modules=$(dirname "$bin")
python3 - "$modules/libquivane_clip.so" alone/bin/libquivane_clip.so << 'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
other = re.sub(rb"quivane (\d+\.\d+\.\d+) ([0-9a-f]{16})", lambda m: b"quivane " + m.group(1) + b" " + b"0" * 16, data)
assert other != data, "no stamp in the module"
open(sys.argv[2], "wb").write(other)
PY
env -u QUIVANE_MODULE_DIR alone/bin/quivane validate fused.qui > /dev/null 2> err.txt
grep -q 'E_MODULE: .*built for another version of the program (quivane [0-9.]* 0000000000000000)' err.txt ||
    fail "module of another build: '$(cat err.txt)'"
mkdir -p alone/lib/quivane
mv alone/bin/libquivane_clip.so alone/lib/quivane/
cp "$modules/libquivane_clip.so" alone/lib/quivane/
env -u QUIVANE_MODULE_DIR alone/bin/quivane validate fused.qui > /dev/null 2> err.txt ||
    fail "the polygon module in ../lib/quivane: '$(cat err.txt)'"
rm -rf alone

# The output is written into an unnamed file, which gets its temporary name only just before the rename: a
# hard kill while the file is written leaves nothing behind, and an interrupt once it is named removes the
# name and leaves the old output as it was. strace holds the program in the one fchmod of a write that
# replaces an output (the file is unnamed then, or named where the file system has no unnamed files) or just
# after the link that names it; the signal is sent as soon as the test sees that state, so the long holds
# only leave room for a loaded machine. (Holding the program on entering the rename would not do: the held
# rename still runs before the signal is handled.)
if strace -o /dev/null true 2> /dev/null; then
    # The traced program's process id, once it has the file of the output open.
    writer_of() {
        local tracer=$1 pid fd
        for ((i = 0; i < 1000; i++)); do
            for pid in $(pgrep -P "$tracer"); do
                for fd in /proc/"$pid"/fd/*; do
                    case "$(readlink "$fd" 2> /dev/null)" in
                    "$PWD"/\#*" (deleted)" | "$PWD"/sig.svg.quivane-*) echo "$pid"; return ;;
                    esac
                done
            done
            sleep 0.02
        done
    }
    rm -f sig.svg*
    echo old > sig.svg
    chmod 600 sig.svg
    ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=fchmod -e inject=fchmod:delay_enter=10s \
        "$bin" render a.qui -o sig.svg > /dev/null 2>&1 &
    tracer=$!
    pid=$(writer_of "$tracer")
    if [ -z "$pid" ]; then
        fail "SIGKILL: the program never opened its output file"
    else
        leftovers=$(find . -maxdepth 1 -name 'sig.svg.quivane-*.tmp' | wc -l)
        [ "$leftovers" -eq 0 ] || fail "a temporary name exists while the output is being written"
        kill -s KILL "$pid"
    fi
    wait "$tracer" 2> /dev/null
    leftovers=$(find . -maxdepth 1 -name 'sig.svg.quivane-*.tmp' | wc -l)
    [ "$leftovers" -eq 0 ] || fail "SIGKILL: $leftovers temporary files left behind"
    [ "$(cat sig.svg)" = old ] || fail "SIGKILL: the old output was changed"

    set -m # background jobs of a script would otherwise start with SIGINT ignored
    for sig in INT TERM HUP; do
        rm -f sig.svg*
        echo old > sig.svg
        chmod 600 sig.svg
        ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=fchmod,linkat -e inject=fchmod:delay_enter=1s \
            -e inject=linkat:delay_exit=10s "$bin" render a.qui -o sig.svg > /dev/null 2>&1 &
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
