#!/usr/bin/env bash
# Hover and re-analysis on a large document, by whole runs of the optimised program: a generated document
# of 1,000 lines that parses (a canvas, documented functions with parameters, shapes placed with named
# arguments, plots and their layers, instances and their members, chains of assignments) is opened; then
# 1,000 hover requests are sent one at a time over a rotation of words (built-in calls, named arguments,
# user functions and variables, predefined variables, plot methods, members of instances), and then 200
# edits, each a one-character change of a number followed by the server's publication of the whole
# document's diagnostics (referenced-file scan, index, parse, static checks). Prints the time per hover
# and per edit until its publication (median, 95th percentile, slowest) as the client sees it, then the
# whole run's time and peak memory as /usr/bin/time reports them. Targets: hover p95 under 5 ms, edit
# with publication under 30 ms.
#
#   bench/lsp_hover.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# REQUESTS, EDITS and LINES change the sizes (default 1000, 200, 1000). Every run is capped (ulimit -v,
# default 4000000 KB; timeout 120 s).
set -euo pipefail
requests=${REQUESTS:-1000}
edits=${EDITS:-200}
lines=${LINES:-1000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'PYEOF'
import json, subprocess, sys, time

program, requests, edits, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
uri = "file:///bench/doc.qui"

doc = ["c = canvas(size = (200, 150))", "p = plot(size = (80, 60))"]
targets = []  # (line, character) of words to hover
numbers = []  # (line, character) of a digit that an edit changes
n = 0
def mark(word, column_of):
    targets.append((len(doc) - 1, column_of + 1))
while len(doc) < lines:
    kind = n % 5
    if kind == 0:
        doc += [f"## Scales the value {n}.", "## @param a - the value", "## @returns {number} the result",
                f"function h{n}(a, b = 2) {{", f"  return a * b + {n}", "}"]
    elif kind == 1:
        line = f"r{n} = rect(size = ({n % 50 + 1}, 10), fill = \"#336699\", border_width = 1)"
        doc.append(line)
        mark("rect", line.index("rect"))
        mark("size", line.index("size"))
        numbers.append((len(doc) - 1, line.index("(", line.index("size")) + 1))
    elif kind == 2:
        line = f"i{n} = c.add(r{n - 1}, anchor = top_left, offset = (1, 2))"
        doc.append(line)
        mark("add", line.index("add"))
        mark("top_left", line.index("top_left"))
        doc.append(f"b{n} = i{n}.bounds")
        mark("bounds", len(f"b{n} = i{n}."))
    elif kind == 3:
        line = f"v{n} = h{n - 3}({n}, b = {n % 7})"
        doc.append(line)
        mark("h", line.index("h"))
        doc.append(f"w{n} = v{n} + 1")
        mark("v", len(f"w{n} = "))
    else:
        line = f"p.line([1, 2, 3], [{n}, 2, 1], line_width = 1)"
        doc.append(line)
        mark("line", 2)
    n += 1
doc = doc[:lines]
targets = [t for t in targets if t[0] < lines]
numbers = [t for t in numbers if t[0] < lines]
text = "\n".join(doc) + "\n"

sys.path.insert(0, sys.argv[5])
from lsp_session import Server, summary

server = Server(program)
proc, send, receive = server.proc, server.send, server.receive

send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
receive()
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
first = receive()["params"]["diagnostics"]

times = []
answered = 0
for i in range(requests):
    line, character = targets[i % len(targets)]
    start = time.perf_counter()
    send({"jsonrpc": "2.0", "id": 100 + i, "method": "textDocument/hover",
          "params": {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}})
    answer = receive()
    times.append(time.perf_counter() - start)
    answered += answer.get("result") is not None
print(f"{len(doc)} lines, {len(text)} bytes, {len(first)} diagnostics; {requests} hovers over {len(targets)} "
      f"words ({answered} answered): {summary(times)}")

times = []
for i in range(edits):
    line, character = numbers[i % len(numbers)]
    digit = str(i % 9 + 1)
    start = time.perf_counter()
    send({"jsonrpc": "2.0", "method": "textDocument/didChange",
          "params": {"textDocument": {"uri": uri, "version": i + 1},
                     "contentChanges": [{"range": {"start": {"line": line, "character": character},
                                                   "end": {"line": line, "character": character + 1}},
                                         "text": digit}]}})
    published = receive()
    times.append(time.perf_counter() - start)
    assert published["method"] == "textDocument/publishDiagnostics"
print(f"{edits} edits, each until its publication: {summary(times)}")
server.shutdown()
PYEOF

for program in "$@"; do
    echo "program: $program"
    (
        ulimit -v "$cap_kb"
        timeout 120 python3 "$work/driver.py" "$program" "$requests" "$edits" "$lines" "$here/bench"
    ) || echo "failed (exit $?)"
done
