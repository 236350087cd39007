#!/bin/bash
# The system font database in whole processes: `render -o x.svg` of a one-word document (text without a
# font_family, so it is set in the system's sans-serif face), median wall-clock time of RUNS runs (default
# 21, the programs taken in turn) and peak resident memory, in three settings:
#   1. system fonts off (QUIVANE_NO_SYSTEM_FONTS=1): the floor, set in no face at all (boxes);
#   1b. "file": system fonts off, the document naming the file of the face fontconfig gives for sans-serif:
#      the same output as setting 2 without any font database (the face is embedded in both);
#   2. this machine's fonts (fontconfig's own configuration), as remembered by an earlier run;
#   2b. "first": the same with nothing remembered (the run after fonts or their configuration changed:
#      fontconfig is loaded, and its answer written for the runs after it);
#   3. a font set of COPIES font files (default 3000): links to this machine's TrueType and OpenType files,
#      each under a name of its own, behind a fontconfig configuration of our own (FONTCONFIG_FILE) whose
#      cache is built once by fc-cache before the runs.
# Target: settings 2 and 3 at most 1.5 times setting 1. The remembered answers are kept in a folder of the
# run's own (XDG_CACHE_HOME), filled by one run of each setting before the timed runs.
#
#   bench/font_database.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-21}
copies=${COPIES:-3000}
source "$(dirname "$0")/programs.sh"
unset QUIVANE_NO_SYSTEM_FONTS
export XDG_CACHE_HOME="$work/xdg"

printf 'c = canvas(size = (30, 10))\nc.add(text("Hello"), anchor = "center", target = c.center)\n' \
    > "$work/word.qui"
printf 'c = canvas(size = (30, 10))\nc.add(text("Hello", font_family = "%s"), anchor = "center", target = c.center)\n' \
    "$(fc-match -f '%{file}' sans-serif)" > "$work/file.qui"

# The copies: symbolic links (fontconfig and quivane read them as files of their own, without the disk a
# real copy would take), spread over folders of 200.
mapfile -t sources < <(fc-list --format '%{file}\n' | grep -iE '\.(ttf|otf|ttc|otc)$' | sort -u)
if [ ${#sources[@]} -eq 0 ]; then
    echo "no TrueType or OpenType font installed: nothing to copy" >&2
    exit 2
fi
# The configuration has a folder of its own: quivane watches the folders of fontconfig's configuration files,
# and the runs write their output into $work.
mkdir -p "$work/fonts" "$work/cache" "$work/fc"
for ((i = 0; i < copies; i++)); do
    source_file=${sources[$((i % ${#sources[@]}))]}
    folder="$work/fonts/$((i / 200))"
    mkdir -p "$folder"
    ln -s "$source_file" "$folder/copy$i.${source_file##*.}"
done
cat > "$work/fc/fonts.conf" << EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/fonts</dir>
  <cachedir>$work/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
FONTCONFIG_FILE="$work/fc/fonts.conf" fc-cache "$work/fonts" > /dev/null
echo "$(FONTCONFIG_FILE="$work/fc/fonts.conf" fc-list | wc -l) faces in the $copies-file set" \
    "(from ${#sources[@]} files of this machine)"

declare -A times
settings=(off file machine first copies)
run() {
    case $1 in
    off) QUIVANE_NO_SYSTEM_FONTS=1 "${@:2}" ;;
    file) QUIVANE_NO_SYSTEM_FONTS=1 "${@:2}" ;;
    machine) "${@:2}" ;;
    first) XDG_CACHE_HOME="$work/xdg-first" "${@:2}" ;;
    copies) FONTCONFIG_FILE="$work/fc/fonts.conf" "${@:2}" ;;
    esac
}
# Remembered answers older than the slack the program allows for coarse file times.
sleep 2
for setting in "${settings[@]}"; do
    for bin in "$@"; do
        run "$setting" "$bin" render "$work/word.qui" -o "$work/word.svg" > /dev/null 2>&1
    done
done
for ((i = 0; i < runs; i++)); do
    for setting in "${settings[@]}"; do
        for bin in "$@"; do
            rm -rf "$work/xdg-first"
            start=$EPOCHREALTIME
            doc=word
            [ "$setting" = file ] && doc=file
            run "$setting" "$bin" render "$work/$doc.qui" -o "$work/word.svg" > /dev/null 2>&1
            end=$EPOCHREALTIME
            times[$setting $bin]+="$((${end/./} - ${start/./})) "
        done
    done
done
echo "one-word document to SVG, $runs runs each (median, peak memory, ratio to system fonts off; to file):"
for bin in "$@"; do
    declare -A medians=()
    for setting in "${settings[@]}"; do
        medians[$setting]=$(tr ' ' '\n' <<< "${times[$setting $bin]}" | grep . | sort -n | awk '{ t[NR] = $1 }
            END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }')
    done
    for setting in "${settings[@]}"; do
        doc=word
        [ "$setting" = file ] && doc=file
        rm -rf "$work/xdg-first"
        peak=$(run "$setting" /usr/bin/time -f "%M" "$bin" render "$work/$doc.qui" -o "$work/word.svg" 2>&1 \
            > /dev/null | tail -1)
        ratio=$(awk -v a="${medians[$setting]}" -v b="${medians[off]}" 'BEGIN { printf "%.2f", a / b }')
        ratio_file=$(awk -v a="${medians[$setting]}" -v b="${medians[file]}" 'BEGIN { printf "%.2f", a / b }')
        printf '  %-50s %-8s median %7s ms  peak %7s KB  x%s  x%s\n' "$bin" "$setting" "${medians[$setting]}" \
            "$peak" "$ratio" "$ratio_file"
    done
done
