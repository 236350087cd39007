#!/usr/bin/env bash
# Go to definition on a large document, by whole runs of the optimised program: a generated document of
# 1,000 lines (imports from a library, functions with parameters, chains of aliases, and calls that use
# them all) and its library are opened, then 1,000 definition requests are sent one at a time, each on a
# name of a later line (an imported name, a function, the head of an alias chain, a parameter). Each
# request also rescans the referenced files and rebuilds the document index, as the server always does.
# Prints the time per request (median, 95th percentile, slowest) as the client sees it, then the whole
# run's time and peak memory as /usr/bin/time reports them. Target: 95th percentile under 5 ms.
#
#   bench/lsp_definition.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# REQUESTS and LINES change the sizes (default 1000 each). Every run is capped (ulimit -v, default 4000000
# KB; timeout 120 s).
set -euo pipefail
requests=${REQUESTS:-1000}
lines=${LINES:-1000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'PYEOF'
import json, subprocess, sys, time

program, requests, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lib_uri = "file:///bench/lib.qui"
uri = "file:///bench/doc.qui"

lib = "".join(f"## Library function {i}.\nexport function f{i}(x) {{\n  return x\n}}\n" for i in range(10))
lib += "".join(f"export alias{i} = f{i}\n" for i in range(10))

doc = [f'import {{ f{i} as g{i}, alias{i} }} from "lib.qui"' for i in range(10)]
targets = []  # (line, character) of names to look up
n = 0
while len(doc) < lines:
    kind = n % 4
    if kind == 0:
        doc += [f"## Scales {n}.", f"## @param a - the value", f"function h{n}(a, b = g{n % 10}(1)) {{",
                f"  c{n} = a * b", f"  return c{n} + a", "}"]
        targets.append((len(doc) - 2, 13 + len(str(n))))  # the parameter a in "return cN + a"
    elif kind == 1:
        doc.append(f"v{n}_0 = {n}")
        for k in range(1, 4):
            doc.append(f"v{n}_{k} = v{n}_{k - 1}")
    elif kind == 2:
        h = n - 2
        line = f"u{n} = h{h}(v{n - 1}_3, g{n % 10}(2), alias{n % 10})"
        doc.append(line)
        for name in (f"h{h}", f"v{n - 1}_3", f"g{n % 10}", f"alias{n % 10}"):
            targets.append((len(doc) - 1, line.index(name + "(") if name.startswith(("h", "g")) else line.index(name)))
    else:
        doc.append(f"w{n} = rect(width = {n % 50 + 1}mm, height = 5mm)")
    n += 1
doc = doc[:lines]
targets = [t for t in targets if t[0] < lines]
text = "\n".join(doc) + "\n"

sys.path.insert(0, sys.argv[4])
from lsp_session import Server, summary

server = Server(program)
proc, send, receive = server.proc, server.send, server.receive

send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
receive()
for u, t in ((lib_uri, lib), (uri, text)):
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": u, "version": 0, "text": t}}})
for _ in range(3):  # the library's publication, then both documents' after the second open
    receive()

times = []
found = {"same document": 0, "library": 0, "none": 0}
for i in range(requests):
    line, character = targets[i % len(targets)]
    start = time.perf_counter()
    send({"jsonrpc": "2.0", "id": 100 + i, "method": "textDocument/definition",
          "params": {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}})
    answer = receive()
    times.append(time.perf_counter() - start)
    result = answer.get("result")
    found["none" if result is None else "library" if result["uri"] == lib_uri else "same document"] += 1
print(f"{len(doc)} lines, {len(text)} bytes, {requests} definition requests over {len(targets)} names: "
      f"{summary(times)}; found {found}")
server.shutdown()
PYEOF

for program in "$@"; do
    echo "program: $program"
    (
        ulimit -v "$cap_kb"
        timeout 120 python3 "$work/driver.py" "$program" "$requests" "$lines" "$here/bench"
    ) || echo "failed (exit $?)"
done
