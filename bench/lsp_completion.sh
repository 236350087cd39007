#!/usr/bin/env bash
# Completion on a large document, by whole runs of the optimised program: a generated document of 1,000
# lines (documented functions with parameters, shapes with named arguments, dictionaries and instances,
# plots, style blocks) and a stylesheet are opened; then completion requests are sent one at a time at 100
# positions that rotate over the contexts: members after a dot (dictionaries, plots, instances), call
# arguments (parameter names, allowed values, unit words, units right after a number), plain names (symbols, predefined variables and
# built-ins), style blocks (properties, values, parts, classes) and "##" documentation lines. Prints the
# time per request until the client holds the whole answer (median, 95th percentile, slowest; the client's
# own JSON parsing is left out) and the items per answer,
# then the whole run's time and peak memory as /usr/bin/time reports them. Target: p95 under 5 ms.
#
#   bench/lsp_completion.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# REQUESTS and LINES change the sizes (default 1000 requests over the 100 positions, 1000 lines). Every run
# is capped (ulimit -v, default 4000000 KB; timeout 120 s).
set -euo pipefail
requests=${REQUESTS:-1000}
lines=${LINES:-1000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"
# The document is not run as `validate` runs it meanwhile: that run's publication would come at a time of
# its own, between a request and its answer, and its work would be timed with the requests.
export QUIVANE_LSP_EVALUATION=off

cat >"$work/driver.py" <<'PYEOF'
import json, sys, time

program, requests, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = "file:///bench/doc.qui"
sheet_uri = "file:///bench/doc.qcss"

doc = ["c = canvas(size = (200, 150))", "p = plot(size = (80, 60))"]
positions = {}  # context -> [(line, character)]
def at(context, line_text, column):
    positions.setdefault(context, []).append((len(doc) - 1, column))
n = 0
while len(doc) < lines:
    kind = n % 6
    if kind == 0:
        doc += [f"## Scales the value {n}.", "## @param a - the value", "## "]
        at("documentation", "## ", 3)
        doc += [f"function h{n}(a, b = 2) {{", f"  return a * b + {n}", "}"]
    elif kind == 1:
        line = f"r{n} = rect(size = ({n % 50 + 1}, 10), padding = 2, border_style = \"solid\", class = \"note\")"
        doc.append(line)
        at("arguments", line, line.index("size"))
        at("units", line, line.index("2,"))
        at("units", line, line.index(", 10)"))  # right after a number
        at("values", line, line.index("solid"))
        at("class", line, line.index("note\"") + 2)
    elif kind == 2:
        doc.append(f"d{n} = {{a: {n}, b: 2}}")
        line = f"i{n} = c.add(r{n - 1}, anchor = top_left)"
        doc.append(line)
        at("anchor", line, line.index("top_left") + 3)
        line = f"k{n} = d{n}.keys()"
        doc.append(line)
        at("members", line, line.index(".keys") + 1)
        line = f"w{n} = i{n}.width"
        doc.append(line)
        at("members", line, line.index(".width") + 1)
    elif kind == 3:
        line = f"v{n} = h{n - 3}({n}, b = {n % 7})"
        doc.append(line)
        at("names", line, len(f"v{n} = h"))
        at("arguments", line, line.index("b ="))
    elif kind == 4:
        line = f"p.line([1, 2, 3], [{n}, 2, 1], line_width = 1)"
        doc.append(line)
        at("members", line, 2)
    else:
        doc.append("style {")
        line = f"  rect.note{n} {{ fill: red; border-style: solid; font-size: 3 }}"
        doc.append(line)
        at("style", line, line.index("fill"))
        at("style", line, line.index("solid") + 2)
        at("style", line, line.index("note") + 1)
        line = "  text::legend { opacity: 0.5 }"
        doc.append(line)
        at("style", line, len("  text::le"))
        doc.append("}")
    n += 1
doc = doc[:lines]
text = "\n".join(doc) + "\n"
sheet = "\n".join(f".note{i} {{ fill: var(--accent{i % 10}); }}\n:root {{ --accent{i}: red; }}" for i in range(50))

# 100 positions, taken in turn from each context so that every kind is measured.
pool = {k: [p for p in v if p[0] < len(doc)] for k, v in positions.items()}
chosen = []
while len(chosen) < 100 and any(pool.values()):
    for k in sorted(pool):
        if pool[k] and len(chosen) < 100:
            chosen.append((k, pool[k].pop(0)))

sys.path.insert(0, sys.argv[4])
from lsp_session import Server, summary

server = Server(program)
send, receive = server.send, server.receive
send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
receive()
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": sheet_uri, "version": 0, "text": sheet}}})
receive()
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
while receive()["params"]["uri"] != uri:  # every open document is published, the stylesheet first
    pass

def receive_body():
    """The next frame's body bytes: the answer as the server sent it, before the client parses it (parsing
    a list of several hundred documented items in Python costs about as much as computing it)."""
    length = None
    while True:
        line = server.proc.stdout.readline()
        if not line:
            sys.exit("the server ended early")
        if line == b"\r\n":
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return server.proc.stdout.read(length)

times = []
by_context = {}
items = []
for i in range(requests):
    context, (line, character) = chosen[i % len(chosen)]
    start = time.perf_counter()
    send({"jsonrpc": "2.0", "id": 100 + i, "method": "textDocument/completion",
          "params": {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}})
    body = receive_body()
    elapsed = time.perf_counter() - start
    answer = json.loads(body)
    times.append(elapsed)
    by_context.setdefault(context, []).append(elapsed)
    items.append(len(answer["result"]))

print(f"{len(doc)} lines, {len(text)} bytes; {requests} completions at {len(chosen)} positions, "
      f"{min(items)}-{max(items)} items: {summary(times)}")
for k in sorted(by_context):
    print(f"  {k}: {summary(by_context[k])}")
server.shutdown()
PYEOF

for program in "$@"; do
    echo "program: $program"
    (
        ulimit -v "$cap_kb"
        timeout 120 python3 "$work/driver.py" "$program" "$requests" "$lines" "$here/bench"
    ) || echo "failed (exit $?)"
done
