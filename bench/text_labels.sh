#!/bin/bash
# Whole-process cost of many short placed texts, from evaluation to the written file: each label a `text()`
# placed by anchor, set in the system's fonts with their fallbacks.
#   labelsN   N labels in mixed scripts (Latin with ligatures, CJK, Devanagari, Thai, Arabic, Vietnamese),
#             five columns, as the labelsN rows of export_peers.sh (LABELS, default "500 8000");
#   wordsN    N labels of German words with umlauts, Japanese and Greek, at four sizes and two weights, four
#             anchors in turn (WORDS, default 3000).
# Each document is validated and written to SVG and to PDF: the best wall-clock time of RUNS runs (default 3)
# and the peak resident memory of each program given, and a line for each program whose SVG or PDF differs
# from the first one's. With INSTRUCTIONS=1 (needs valgrind) also the instructions of one `validate` of each.
#
#   bench/text_labels.sh [BINARY...]        default: build-release/cli/quivane
#   LABELS=8000 WORDS= INSTRUCTIONS=1 bench/text_labels.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
label_sizes=${LABELS-500 8000}
word_sizes=${WORDS-3000}
source "$(dirname "$0")/programs.sh"
# The texts need the system's faces.
unset QUIVANE_NO_SYSTEM_FONTS

docs=()
for n in $label_sizes; do
    awk -v n="$n" 'BEGIN {
        split("Label 漢字 fi office|नमस्ते कि त्रि द्वारा|ไทย ที่ น้ำ|العربية بِسْمِ|Tiếng Việt 中文", w, "|")
        printf "c = canvas(size = (200mm, %dmm), background = \"#ffffff\")\n", int((n + 4) / 5) * 3 + 6
        for (i = 0; i < n; i++)
            printf "c.add(text(\"%s #%d\", font_size = 6), anchor = \"top_left\", target = c.top_left, offset = (%dmm, %dmm))\n",
                w[i % 5 + 1], i, (i % 5) * 40, int(i / 5) * 3 }' > "$work/labels$n.qui"
    docs+=("labels$n")
done
for n in $word_sizes; do
    awk -v n="$n" 'BEGIN {
        split("Größe Übung|Straße äöü|Fläche Ölmaß|Japanisch 日本語|ひらがな カタカナ|東京 タワー|Ελληνικά|αβγ δέλτα|Ωμέγα λόγος|Prüfung Ä Ö Ü ß", w, "|")
        split("6 8 10 12", size, " "); split("normal bold", weight, " ")
        split("top_left center bottom_right middle_left", anchor, " ")
        printf "c = canvas(size = (210mm, %dmm), background = \"#ffffff\")\n", int((n + 3) / 4) * 3.1 + 10
        for (i = 0; i < n; i++)
            printf "c.add(text(\"%s %d\", font_size = %s, font_weight = \"%s\"), anchor = \"%s\", target = c.top_left, offset = (%dmm, %.1fmm))\n",
                w[i % 10 + 1], i, size[int(i / 10) % 4 + 1], weight[int(i / 40) % 2 + 1], anchor[i % 4 + 1],
                (i % 4) * 50 + 5, int(i / 4) * 3.1 + 4 }' > "$work/words$n.qui"
    docs+=("words$n")
done

printf '%-20s' "document, command"
for ((b = 1; b <= $#; b++)); do printf ' | %-24s' "binary $b: s, MB"; done
printf '\n'
for doc in "${docs[@]}"; do
    for what in validate svg pdf; do
        printf '%-20s' "$doc $what"
        b=0
        for bin in "$@"; do
            b=$((b + 1))
            if [ "$what" = validate ]; then
                best_of "$runs" "$bin" validate "$work/$doc.qui"
            else
                best_of "$runs" "$bin" render "$work/$doc.qui" -o "$work/$doc-$b.$what"
            fi
            if [ -z "$failed" ]; then
                printf ' | %8s s %9.1f MB   ' "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
            else
                printf ' | %-24s' "failed: $failed"
            fi
        done
        printf '\n'
        if [ "$what" != validate ]; then
            for ((b = 2; b <= $#; b++)); do
                cmp -s "$work/$doc-1.$what" "$work/$doc-$b.$what" ||
                    echo "  $doc: the ${what^^} of binary $b differs from binary 1"
            done
        fi
    done
done
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done

if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind > /dev/null; then
    echo "instructions of one validate (millions):"
    for doc in "${docs[@]}"; do
        printf '%-20s' "$doc"
        for bin in "$@"; do
            valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" validate "$work/$doc.qui" \
                2> "$work/valgrind.err" > /dev/null || true
            printf ' | %10s' "$(awk '/Collected/ { printf "%.1f", $4 / 1e6 }' "$work/valgrind.err")"
        done
        printf '\n'
    done
fi
