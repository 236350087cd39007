#!/usr/bin/python3
"""Writes core/colormap/colormaps.json, the colormap presets built into quivane.

Run once by hand with Debian's python3 and its python3-matplotlib and gmt-common packages installed; the
build turns the committed output into constant tables (tools/gen_colormap_table.py) and never runs this
script:

    /usr/bin/python3 tools/gen_colormaps.py [OUTPUT]

Sources and licences of the colour data:
- matplotlib's colormap data (matplotlib/_cm.py and _cm_listed.py; matplotlib licence, a PSF-style licence;
  the ColorBrewer maps carry the Apache-2.0-style ColorBrewer licence, the viridis family is CC0);
- berlin and vanimo: Scientific Colour Maps 7.0.1 by Fabio Crameri (MIT licence), as shipped in the GMT
  colour tables SCM/berlin.cpt and SCM/vanimo.cpt;
- okabe_ito: the eight-colour palette published by Masataka Okabe and Kei Ito (2008), black first.
"""

import hashlib
import json
import math
import os
import sys

import matplotlib
import numpy as np

PRESETS = [
    # (name, category); registry order.
    ("magma", "sequential"), ("inferno", "sequential"), ("plasma", "sequential"), ("viridis", "sequential"),
    ("cividis", "sequential"), ("twilight", "cyclic"), ("twilight_shifted", "cyclic"), ("turbo", "misc"),
    ("berlin", "diverging"), ("vanimo", "diverging"),
    ("Blues", "sequential"), ("BrBG", "diverging"), ("BuGn", "sequential"), ("BuPu", "sequential"),
    ("CMRmap", "misc"), ("GnBu", "sequential"), ("Greens", "sequential"), ("Greys", "sequential"),
    ("OrRd", "sequential"), ("Oranges", "sequential"), ("PRGn", "diverging"), ("PiYG", "diverging"),
    ("PuBu", "sequential"), ("PuBuGn", "sequential"), ("PuOr", "diverging"), ("PuRd", "sequential"),
    ("Purples", "sequential"), ("RdBu", "diverging"), ("RdGy", "diverging"), ("RdPu", "sequential"),
    ("RdYlBu", "diverging"), ("RdYlGn", "diverging"), ("Reds", "sequential"), ("Spectral", "diverging"),
    ("Wistia", "sequential"), ("YlGn", "sequential"), ("YlGnBu", "sequential"), ("YlOrBr", "sequential"),
    ("YlOrRd", "sequential"), ("afmhot", "sequential"), ("autumn", "sequential"), ("binary", "misc"),
    ("bone", "sequential"), ("brg", "misc"), ("bwr", "diverging"), ("cool", "sequential"),
    ("coolwarm", "diverging"), ("copper", "sequential"), ("cubehelix", "misc"), ("flag", "misc"),
    ("gist_earth", "misc"), ("gist_gray", "misc"), ("gist_heat", "sequential"), ("gist_ncar", "misc"),
    ("gist_rainbow", "misc"), ("gist_stern", "misc"), ("gist_yarg", "misc"), ("gnuplot", "misc"),
    ("gnuplot2", "misc"), ("gray", "sequential"), ("hot", "sequential"), ("hsv", "cyclic"), ("jet", "misc"),
    ("nipy_spectral", "misc"), ("ocean", "misc"), ("pink", "sequential"), ("prism", "misc"),
    ("rainbow", "misc"), ("seismic", "diverging"), ("spring", "sequential"), ("summer", "sequential"),
    ("terrain", "misc"), ("winter", "sequential"),
    ("Accent", "qualitative"), ("okabe_ito", "qualitative"), ("Dark2", "qualitative"),
    ("Paired", "qualitative"), ("Pastel1", "qualitative"), ("Pastel2", "qualitative"),
    ("Set1", "qualitative"), ("Set2", "qualitative"), ("Set3", "qualitative"), ("tab10", "qualitative"),
    ("tab20", "qualitative"), ("tab20b", "qualitative"), ("tab20c", "qualitative"),
]

ALIASES = {"grey": "gray", "gist_grey": "gist_gray", "gist_yerg": "gist_yarg", "Grays": "Greys", "rdbu": "RdBu"}

QUALITATIVE_COUNTS = {
    "Accent": 8, "okabe_ito": 8, "Dark2": 8, "Paired": 12, "Pastel1": 9, "Pastel2": 8, "Set1": 9, "Set2": 8,
    "Set3": 12, "tab10": 10, "tab20": 20, "tab20b": 20, "tab20c": 20,
}
LISTED_COUNTS = {"twilight": 510, "twilight_shifted": 510}

# Entries by which a reversed map sampled on its own differs from the forward map read backwards.
EXPECTED_REVERSE_DIFFERENCES = {
    "CMRmap": 5, "afmhot": 22, "bone": 15, "gist_heat": 21, "gnuplot2": 1, "jet": 21, "ocean": 24,
    "rainbow": 50, "seismic": 8, "summer": 7, "terrain": 9, "winter": 7,
}

OKABE_ITO = ["000000", "e69f00", "56b4e9", "009e73", "f0e442", "0072b2", "d55e00", "cc79a7"]

SCM_DIR = "/usr/share/gmt/cpt/SCM"


def fail(message):
    sys.stderr.write("gen_colormaps: " + message + "\n")
    sys.exit(1)


def channel_byte(v):
    b = math.floor(float(v) * 255 + 0.5)
    if not 0 <= b <= 255:
        fail("channel out of range: %r" % v)
    return b


def hex_list(rgba_rows):
    return "".join("%02x%02x%02x" % tuple(channel_byte(c) for c in row[:3]) for row in rgba_rows)


def split6(text):
    return [text[i:i + 6] for i in range(0, len(text), 6)]


def read_scm(name):
    """The 256 colours of a Scientific Colour Maps CPT file, in order.

    The file lists linear segments from one colour to the next. Where a segment ends on the colour the next
    one starts with, that colour is counted once; berlin's hinge at zero drops the segment between its two
    middle colours, so there both the end and the following start are colours of the map.
    """
    path = os.path.join(SCM_DIR, name + ".cpt")
    colors = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#") or line[0] in "BFN":
                continue
            fields = line.split()
            start = "%02x%02x%02x" % tuple(int(x) for x in fields[1].split("/"))
            end = "%02x%02x%02x" % tuple(int(x) for x in fields[3].split("/"))
            if not colors or colors[-1] != start:
                colors.append(start)
            colors.append(end)
    if len(colors) != 256:
        fail("%s: %d colours, expected 256" % (path, len(colors)))
    return "".join(colors), "".join(reversed(colors))


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "core", "colormap", "colormaps.json")
    if matplotlib.__version__ != "3.6.3":
        fail("expected matplotlib 3.6.3, found " + matplotlib.__version__)

    presets = []
    for name, category in PRESETS:
        if name == "okabe_ito":
            forward, backward = "".join(OKABE_ITO), "".join(reversed(OKABE_ITO))
        elif name in ("berlin", "vanimo"):
            forward, backward = read_scm(name)
        else:
            cmap = matplotlib.colormaps[name]
            n = QUALITATIVE_COUNTS.get(name) or LISTED_COUNTS.get(name) or 256
            if cmap.N != n:
                fail("%s has %d colours, expected %d" % (name, cmap.N, n))
            forward = hex_list(cmap(np.arange(n)))
            backward = hex_list(cmap.reversed()(np.arange(n)))
        expected_count = QUALITATIVE_COUNTS.get(name) or LISTED_COUNTS.get(name) or 256
        if len(forward) != 6 * expected_count or len(backward) != 6 * expected_count:
            fail("%s: wrong colour count" % name)
        differing = sum(1 for a, b in zip(split6(forward)[::-1], split6(backward)) if a != b)
        expected = EXPECTED_REVERSE_DIFFERENCES.get(name, 0)
        if differing != expected:
            fail("%s: reversed list differs at %d entries, expected %d" % (name, differing, expected))
        for a, b in zip(split6(forward)[::-1], split6(backward)):
            for i in range(0, 6, 2):
                if abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) > 1:
                    fail("%s: reversed list differs by more than one unit" % name)
        presets.append({"name": name, "category": category, "colors": forward, "reverse_colors": backward})

    if len(presets) != 86:
        fail("expected 86 presets, got %d" % len(presets))
    counts = {}
    for p in presets:
        counts[p["category"]] = counts.get(p["category"], 0) + 1
    if counts != {"sequential": 36, "diverging": 14, "cyclic": 3, "qualitative": 13, "misc": 20}:
        fail("unexpected category counts %r" % counts)

    mpl_dir = os.path.dirname(matplotlib.__file__)
    data = {
        "version": matplotlib.__version__,
        "source": (
            "matplotlib " + matplotlib.__version__ + " colormaps (Debian python3-matplotlib; matplotlib licence), "
            "each continuous map and its reversed map sampled at its stored count of evenly spaced entries, "
            "channels rounded as floor(v * 255 + 0.5); berlin and vanimo from Scientific Colour Maps 7.0.1 by "
            "Fabio Crameri (MIT licence) as shipped in Debian gmt-common (SCM/berlin.cpt, SCM/vanimo.cpt), "
            "the 256 colours their segments run through, reversed list read backwards; okabe_ito is the "
            "Okabe-Ito palette (Okabe and Ito, 2008)"
        ),
        "source_sha256": {
            "_cm.py": sha256_of(os.path.join(mpl_dir, "_cm.py")),
            "_cm_listed.py": sha256_of(os.path.join(mpl_dir, "_cm_listed.py")),
        },
        "aliases": ALIASES,
        "presets": presets,
    }
    text = json.dumps(data, indent=2, ensure_ascii=False) + "\n"
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote %s (%d bytes, %d presets)" % (out_path, len(text.encode("utf-8")), len(presets)))


if __name__ == "__main__":
    main()
