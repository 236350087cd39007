#!/usr/bin/env bash
# Document colours on a large document, by whole runs of the optimised program: a generated document of
# 1,000 lines holding 300 colours (string literals in colour position, constant rgb/hsv/oklch calls, a
# style block with hexadecimal and functional colours) is opened; then textDocument/documentColor is sent
# REQUESTS times, one at a time, and after it as many "quivane/documentColors" and colour presentations
# of the listed ranges. Prints the time per request as the client sees it (median, 95th percentile,
# slowest), then the whole run's time and peak memory as /usr/bin/time reports them. Target: documentColor
# p95 under 5 ms.
#
#   bench/lsp_colors.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# REQUESTS and LINES change the sizes (default 1000, 1000). Every run is capped (ulimit -v, default
# 4000000 KB; timeout 120 s).
set -euo pipefail
requests=${REQUESTS:-1000}
lines=${LINES:-1000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'PYEOF'
import sys, time

program, requests, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = "file:///bench/colours.qui"

# A style block of 80 colours on top, then statements; one line in four writes one or two colours.
doc = ["style {"]
for n in range(40):
    doc.append(f"  rect.t{n} {{")
    doc.append(f"    fill: #{n * 7 % 256:02x}66{n * 3 % 256:02x}; border-color: rgb({n} 20 30);")
    doc.append("  }")
doc.append("}")
doc.append("c = canvas(size = (200, 150))")
n = 0
while len(doc) < lines:
    kind = n % 5
    if kind == 0:
        doc.append(f"accent{n} = \"#{n % 256:02x}33{(n * 5) % 256:02x}\"")
    elif kind == 1:
        doc.append(f"c.add(rect(size = ({n % 50 + 1}, 10), fill = rgb({n % 256}, 40, 200), border_width = 1))")
    elif kind == 2:
        doc.append(f"tint{n} = hsv({n % 360}deg, 0.5, 0.8)")
    elif kind == 3:
        doc.append(f"palette{n} = [\"#fff\", oklch(0.7, 0.1, {n % 360}), \"red\"]")
    else:
        doc.append(f"x{n} = {n} * 2 + 1")
    for filler in range(3):
        doc.append(f"v{n}_{filler} = {filler} + {n}")
    n += 1
doc = doc[:lines]
text = "\n".join(doc) + "\n"

sys.path.insert(0, sys.argv[4])
from lsp_session import Server, summary

server = Server(program)
send, receive = server.send, server.receive
send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
receive()
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
receive()

def timed(method, params, count, check):
    times = []
    for i in range(count):
        start = time.perf_counter()
        send({"jsonrpc": "2.0", "id": 100 + i, "method": method, "params": params(i)})
        answer = receive()
        times.append(time.perf_counter() - start)
        check(answer["result"])
    return times

colours = []
def keep(result):
    colours[:] = result
document = {"textDocument": {"uri": uri}}
times = timed("textDocument/documentColor", lambda i: document, requests, keep)
print(f"{len(doc)} lines, {len(text)} bytes, {len(colours)} colours; {requests} documentColor: {summary(times)}")
times = timed("quivane/documentColors", lambda i: document, requests // 4, lambda r: None)
print(f"{requests // 4} quivane/documentColors: {summary(times)}")
def presentation(i):
    c = colours[i % len(colours)]
    return {"textDocument": {"uri": uri}, "range": c["range"], "color": c["color"]}
times = timed("textDocument/colorPresentation", presentation, requests // 4,
              lambda r: r if len(r) == 4 else sys.exit("a presentation is missing"))
print(f"{requests // 4} colorPresentation: {summary(times)}")
server.shutdown()
PYEOF

for program in "$@"; do
    echo "program: $program"
    (
        ulimit -v "$cap_kb"
        timeout 120 python3 "$work/driver.py" "$program" "$requests" "$lines" "$here/bench"
    ) || echo "failed (exit $?)"
done
