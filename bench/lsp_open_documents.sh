#!/usr/bin/env bash
# The language server with several plot documents open, by whole runs of the optimised program: OTHERS
# figures (each a plot and 3,000 shapes placed in a loop, ending in a problem that only running finds)
# are open beside the one being edited, which names none of them. Once every document's evaluation is
# published, the edited document gets one change that adds a length minus a number on its last line; the
# time is taken from that change until the publication that shows its E_UNIT. The figures' names come
# before the edited one's in uri order. Each count runs in a fresh server, ROUNDS times (median, slowest).
# Target: the time does not grow with the documents open beside the edited one.
#
#   bench/lsp_open_documents.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# With FILES=N (default 0) each figure also reads N small CSV files of its own, which the server looks at
# again (one stat each) at every edit to know whether a figure must run again.
#
# OTHERS (default "0 3 7") and ROUNDS (default 5) change what runs. Every server run is capped (ulimit -v,
# default 4000000 KB; timeout 120 s).
set -euo pipefail
others=${OTHERS:-0 3 7}
rounds=${ROUNDS:-5}
files=${FILES:-0}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'PYEOF'
import json, os, sys, time

program, count, rounds, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[5]
files = int(sys.argv[6])
sys.path.insert(0, sys.argv[4])
from lsp_session import Server

figure = ("c = canvas(size = (160mm, 120mm))\n"
          "p = plot(size = (140, 100))\n"
          "p.line(x = [1, 2, 3, 4], y = [2, 4, 3, {k}])\n"
          "c.add(p, offset = (10, 10))\n"
          "for i in range(3000) {{\n"
          "    c.add(rect(size = (1mm, 1mm)), offset = (i * 0.05mm, 3mm))\n"
          "}}\n"
          "late = 3mm - 1\n")
edited = ("c = canvas(size = (160mm, 120mm))\n"
          "p = plot(size = (140, 100))\n"
          "p.line(x = [1, 2, 3, 4], y = [2, 4, 3, 5])\n"
          "c.add(p, offset = (10, 10))\n")
main_uri = f"file://{folder}/main.qui"


def figure_text(k):
    reads = "".join(f"t{j} = table(\"data{k}_{j}.csv\")\n" for j in range(files))
    for j in range(files):
        with open(f"{folder}/data{k}_{j}.csv", "w") as out:
            out.write("x,y\n1,2\n3,4\n")
    return reads + figure.format(k=k + 3)


def evaluated(server, uris):
    """Reads until each of `uris` has had a publication with an E_UNIT (its evaluation's)."""
    left = set(uris)
    while left:
        message = json.loads(server.receive_body())
        params = message.get("params", {})
        if any(d.get("code") == "E_UNIT" for d in params.get("diagnostics", [])):
            left.discard(params.get("uri"))


times = []
for r in range(rounds):
    server = Server(program)
    server.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
    server.receive()
    figures = [f"file://{folder}/figure{k}.qui" for k in range(count)]
    for k, uri in enumerate(figures):
        server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "version": 1, "text": figure_text(k)}}})
    server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": main_uri, "version": 1, "text": edited}}})
    evaluated(server, figures)
    time.sleep(0.5)  # what the last open still runs is over
    start = time.perf_counter()
    server.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                 "params": {"textDocument": {"uri": main_uri, "version": 2},
                            "contentChanges": [{"range": {"start": {"line": 4, "character": 0},
                                                          "end": {"line": 4, "character": 0}},
                                                "text": "gap = 2mm - 1\n"}]}})
    evaluated(server, [main_uri])
    times.append(time.perf_counter() - start)
    server.proc.stdin.close()
    server.proc.wait()
times.sort()
print(f"{count} figures open beside the edited document, {files} data files each: change to its run-time error "
      f"median {times[len(times) // 2] * 1000:.0f} ms, slowest {times[-1] * 1000:.0f} ms")
PYEOF

for program in "$@"; do
    echo "program: $program"
    for count in $others; do
        mkdir -p "$work/docs"
        (
            ulimit -v "$cap_kb"
            timeout 120 python3 "$work/driver.py" "$program" "$count" "$rounds" "$here/bench" "$work/docs" "$files"
        ) || echo "$count figures: failed (exit $?)"
    done
done
