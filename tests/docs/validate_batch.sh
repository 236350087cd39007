#!/bin/bash
# validate_batch answers for each document as `quivane validate` does, in a process of its own: a document
# whose run dies is named, and the documents after it are still answered. The stack is held to 128 KiB, in
# which a small document validates and an expression nested 256 deep (the parser's most) overflows it.
#
#   tests/docs/validate_batch.sh VALIDATE_BATCH
set -u
batch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QUIVANE_NO_SYSTEM_FONTS=1

printf 'c = canvas(size = (40, 20))\nc.add(rect(size = (10, 10)))\n' > small.qui
python3 -c 'print("c = canvas(size = (40, 20))\nx = " + "(" * 256 + "1" + ")" * 256)' > deep.qui
printf 'c = canvas(size = (40, 20))\nc.add(rect(size = (10, 10), fill = "#zz"))\n' > bad.qui

prlimit --stack=131072 "$batch" small.qui deep.qui bad.qui small.qui > out.txt 2> err.txt
status=$?
expected=$(
    printf '0 0\n'
    line1='quivane: stack overflow in thread main'
    line2='validate_batch: deep.qui ended by signal SIGSEGV'
    printf 'signal:SIGSEGV %d\n%s\n%s\n' $((${#line1} + ${#line2} + 2)) "$line1" "$line2"
    bad="$work/bad.qui:2:37: E_COLOR: 十六进制颜色需要 3、4、6 或 8 位：\"#zz\" 中 \"z\" 不是十六进制数字"
    printf '1 %d\n%s\n' $(($(printf '%s\n' "$bad" | wc -c))) "$bad"
    printf '0 0\n'
)
failures=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: status $status, expected 1 (a run ended by a signal): $(cat err.txt)" >&2
    failures=1
fi
if [ "$(cat out.txt)" != "$expected" ]; then
    echo "FAIL: answers differ" >&2
    diff <(echo "$expected") out.txt >&2
    failures=1
fi
[ "$failures" -eq 0 ] && echo "validate_batch: all checks passed"
exit "$failures"
