# Sourced by the whole-process scripts that time quivane beside a peer program (after programs.sh, which
# sets $work): `measure`, which times one run, `medians`, which sums a row's runs up, and
# `matplotlib_script`, which writes a peer's Python script. Finds the peers: $have_gnuplot and
# $have_matplotlib are empty when the peer is not installed (said once), and $python runs matplotlib. The
# peers use the system's fonts, and so does quivane beside them.

unset QUIVANE_NO_SYSTEM_FONTS
python=/usr/bin/python3
have_gnuplot=$(command -v gnuplot || true)
have_matplotlib=""
if [ -x "$python" ] && "$python" -c 'import matplotlib, numpy' 2> /dev/null; then have_matplotlib=yes; fi
[ -n "$have_gnuplot" ] || echo "gnuplot is not installed (Debian: gnuplot-nox): its rows run without it"
[ -n "$have_matplotlib" ] || echo "matplotlib is not installed (Debian: python3-matplotlib): its rows run without it"

# One run: appends "cpu elapsed kb" to the file named first (processor time as user + system, elapsed time
# and the peak resident set, by /usr/bin/time); a run that fails is reported with its first lines.
# With HUGE_PAGES=off every run has transparent huge pages turned off for it (prctl PR_SET_THP_DISABLE,
# which its children inherit), as on a machine where they are set to "never".
measure() {
    local file=$1 wrap=()
    shift
    if [ "${HUGE_PAGES:-}" = off ]; then
        wrap=("$python" -c 'import ctypes, os, sys
if ctypes.CDLL(None).prctl(41, 1, 0, 0, 0) != 0: sys.exit("prctl PR_SET_THP_DISABLE failed")
os.execvp(sys.argv[1], sys.argv[1:])')
    fi
    if ! "${wrap[@]}" /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err"; then
        echo "  failed: $*" >&2
        head -3 "$work/err" >&2
    fi
    tail -1 "$work/time" | awk '{ printf "%.3f %.3f %d\n", $1 + $2, $3, $4 }' >> "$file"
}

# "cpu elapsed MB" of the runs in the file named: medians of the times, largest memory.
medians() {
    local median='{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    printf '%s %s %s\n' "$(cut -d' ' -f1 "$1" | sort -n | awk "$median")" \
        "$(cut -d' ' -f2 "$1" | sort -n | awk "$median")" \
        "$(cut -d' ' -f3 "$1" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')"
}

# Writes standard input to the file named, after the imports of a matplotlib script drawn without a display.
matplotlib_script() {
    {
        printf 'import sys\nimport matplotlib\nmatplotlib.use("agg")\n'
        printf 'import matplotlib.pyplot as plt\nimport numpy as np\n'
        cat
    } > "$1"
}
