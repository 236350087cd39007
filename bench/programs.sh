# Sourced by the whole-process bench scripts: `source "$(dirname "$0")/programs.sh"` right after reading
# their own options. Turns the script's arguments into the programs to compare (default: the optimised
# build), by absolute path, each checked to be executable; makes a scratch folder $work, removed on exit;
# and keeps the runs off the system's fonts.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
    set -- "$here/build-release/cli/quivane"
fi
programs=()
for bin in "$@"; do
    [ -x "$bin" ] || { echo "not an executable: $bin" >&2; exit 2; }
    programs+=("$(realpath "$bin")")
done
set -- "${programs[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUIVANE_NO_SYSTEM_FONTS=1
