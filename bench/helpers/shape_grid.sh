# Sourced by the whole-process scripts that place many shapes of varying size and colour, one statement each
# (bench/svg_shapes.sh, bench/translucent_shapes.sh), after programs.sh. `shape_grid COUNT SEED SMALLEST
# STEPS FILE` rounds COUNT up to whole rows of 100 and sets `count`, `rows` and `side` (the page's height in
# mm at a pitch of 2 mm); FILE gets a line per shape: column, row, width, height, colour. Widths and heights
# run from SMALLEST in STEPS steps of 0.1 mm and colours are random, all drawn from SEED, so that inputs
# other than the usual ones can be measured.
shape_grid() {
    rows=$((($1 + 99) / 100))
    count=$((rows * 100))
    side=$((rows * 2))
    awk -v n="$count" -v seed="$2" -v low="$3" -v steps="$4" 'BEGIN {
        srand(seed)
        for (k = 0; k < n; k++)
            printf "%d %d %.1f %.1f #%02x%02x%02x\n", k % 100, int(k / 100), low + int(rand() * steps) / 10,
                   low + int(rand() * steps) / 10, int(rand() * 256), int(rand() * 256), int(rand() * 256)
    }' > "$5"
}
