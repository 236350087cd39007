# Shared by the plot benchmarks (sourced after programs.sh): a table of N rows of x and sin(x / 100), and a
# document drawing one such table as a line with small scatter markers on a 100 mm x 80 mm canvas.

sine_table() { # rows file
    awk -v n="$1" 'BEGIN { print "x,y"; for (i = 0; i < n; i++) printf "%d,%.6f\n", i, sin(i * 0.01) }' > "$2"
}

series_doc() { # table file
    cat <<QUI
c = canvas(size = (100, 80), background = "#ffffff")
p = plot(size = (90, 70))
t = table("$1")
p.line(x = t["x"], y = t["y"])
p.scatter(x = t["x"], y = t["y"], marker_size = 0.4)
c.add(p, offset = (5, 5))
QUI
}
