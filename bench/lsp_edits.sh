#!/usr/bin/env bash
# The language server under a stream of edits, by whole runs of the optimised program: a document of 1,000
# lines is opened, then changed 1,000 times by ranged didChange edits (each publishes the diagnostics of
# the whole document again; every other edit leaves a syntax error), then shut down.
# Prints the resident memory (VmRSS) and its peak so far (VmHWM) every 100 edits, read from /proc while
# the server waits for the next message, then the whole run's time and peak as /usr/bin/time reports them.
# Target: resident memory flat over the edits and under 100 MB.
#
#   bench/lsp_edits.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# EDITS and LINES change the sizes (default 1000 each). Every run is capped (ulimit -v, default 4000000
# KB; timeout 120 s).
set -euo pipefail
edits=${EDITS:-1000}
lines=${LINES:-1000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'EOF'
import json, os, subprocess, sys, time

program, edits, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = "file:///bench/doc.qui"
text = "".join(f"v{i} = {i} + 1mm * 2\n" for i in range(lines))

sys.path.insert(0, sys.argv[4])
from lsp_session import Server

server = Server(program)
proc, send, receive = server.proc, server.send, server.receive

def server_pid():
    # /usr/bin/time runs the server as its only child.
    with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
        return int(f.read().split()[0])

def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields["VmRSS"], fields["VmHWM"]

send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
receive()
send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
      "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
receive()
pid = server_pid()
print(f"{'edits':>6} {'VmRSS':>10} {'VmHWM':>10}")
print(f"{0:>6} {memory(pid)[0]:>10} {memory(pid)[1]:>10}")
start = time.monotonic()
errors = 0
for n in range(1, edits + 1):
    line = (n * 7919) % lines
    # Odd edits end the line with ";" (a syntax error), even ones take it away again.
    change = ({"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}},
               "text": ";"} if n % 2 else
              {"range": {"start": {"line": prev, "character": 0}, "end": {"line": prev, "character": 1}},
               "text": ""})
    prev = line
    send({"jsonrpc": "2.0", "method": "textDocument/didChange",
          "params": {"textDocument": {"uri": uri, "version": n}, "contentChanges": [change]}})
    published = receive()
    errors += len(published["params"]["diagnostics"])
    if n % 100 == 0:
        rss, hwm = memory(pid)
        print(f"{n:>6} {rss:>10} {hwm:>10}")
elapsed = time.monotonic() - start
send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
receive()
rss, hwm = memory(pid)
print(f"final  VmRSS {rss}, peak VmHWM {hwm}; {edits} edits in {elapsed:.2f} s "
      f"({elapsed / edits * 1000:.2f} ms per edit and publication), {errors} error publications")
send({"jsonrpc": "2.0", "method": "exit"})
server.finish()
EOF

for program in "$@"; do
    echo "program: $program ($lines lines, $edits edits)"
    (
        ulimit -v "$cap_kb"
        timeout 120 python3 "$work/driver.py" "$program" "$edits" "$lines" "$here/bench"
    ) || echo "failed (exit $?)"
done
