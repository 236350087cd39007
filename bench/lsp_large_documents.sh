#!/usr/bin/env bash
# The language server and `validate` on documents far larger than an editor usually holds, by whole runs
# of the optimised program. Each scenario starts a fresh server (or a validate run):
#
# - names: a document of 40,000 lines, each using an unknown name (618 KB, 40,000 diagnostics), is
#   opened; then KEYSTROKES one-character edits are sent, each followed by the publication of the whole
#   list again. Prints the time from didOpen to the first publication and per keystroke until its
#   publication (median, 95th percentile, slowest), with the number of diagnostics published, and the
#   server's processor time per keystroke (user and system, every thread, from the end of the work after the
#   open to the end of the work after the last keystroke, divided by KEYSTROKES).
# - errors: the same kind of document at 5 MB (420,000 unknown names): the time from didOpen to the first
#   publication and the number of diagnostics it holds.
# - members: a 5 MB document that parses (a canvas and 250,000 assignments), ending in a use of `c.`:
#   the time from didOpen to the first publication, then COMPLETIONS completion requests after `c.` (the
#   first one, then median and 95th percentile of all), with the size of the answer.
# - calls: the same document; `r = rect(` is typed on a new line in its middle (the publication after it is
#   waited for), then COMPLETIONS completion requests inside that call: the first, median and 95th
#   percentile, the number of items, whether the list is incomplete, and the size of the answer.
# - hover: the same document; COMPLETIONS hover requests on a name in its middle, then as many
#   textDocument/documentColor requests (first, median and 95th percentile of each).
# - edit-hover: a 15 MB document of the members' kind; EDITS times (default 5) a one-character edit on a
#   line in its first quarter and, right behind it, a hover on a name in its middle: the time from the edit
#   until the hover's answer and until the edited version's publication (median and slowest of each), and
#   which came first (not run by default).
# - queued: the document of names; the client stops reading for PAUSE seconds (default 10) while it sends an
#   edit and a hover every 25 ms, then reads: the time from then until every hover is answered and the last
#   version's list has come, the number of publications, and the server's processor time for it all (not
#   run by default).
# - mixed: a 5 MB document mixing functions, loops, a style block, CJK strings and 25,000 unknown names:
#   the time from didOpen to the first publication (not run by default).
# - style: a document whose style block holds 190,000 rules (4.9 MB), each closed on the line of its
#   hexadecimal colour: the time from didOpen to the first publication in the server, and the best of RUNS
#   `quivane validate` runs (wall clock, peak memory).
#
# Times run until the client holds the whole message, before it parses it. Then each run's whole time and
# peak memory as /usr/bin/time reports them. Targets: open to first diagnostics under 1 s (5 MB),
# completion after `c.` and inside a call under 100 ms with answers under 1 MB (5 MB), hover and document
# colours under 50 ms (5 MB), a keystroke with 40,000 diagnostics published under 0.3 s, validate of the
# 190,000-rule style block under 2 s.
#
#   bench/lsp_large_documents.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#
# SCENARIOS (default "names errors members calls hover style"), KEYSTROKES (default 10), COMPLETIONS (default 20),
# EDITS (default 5),
# OPENS (default 1: with more, the names, errors, members and mixed scenarios open their document in that many fresh
# servers and print the median and 95th percentile of the open times too) and RUNS (default 3) change what
# runs. Every server run is capped (ulimit -v, default 4000000 KB; timeout
# TIMEOUT seconds, default 120), every validate run as programs.sh caps it (4 GB, 120 s).
set -euo pipefail
scenarios=${SCENARIOS:-names errors members calls hover style}
keystrokes=${KEYSTROKES:-10}
completions=${COMPLETIONS:-20}
opens=${OPENS:-1}
runs=${RUNS:-3}
pause=${PAUSE:-10}
edits=${EDITS:-5}
cap_kb=${CAP_KB:-4000000}
timeout_s=${TIMEOUT:-120}
source "$(dirname "$0")/programs.sh"

cat >"$work/driver.py" <<'PYEOF'
import json, sys, time

program, scenario, keystrokes, completions, out = sys.argv[1:6]
keystrokes, completions, opens, pause = int(keystrokes), int(completions), int(sys.argv[7]), float(sys.argv[8])
edits = int(sys.argv[9])
sys.path.insert(0, sys.argv[6])
from lsp_session import Server, summary


def unknown_names(count, target):
    return "".join(f"{target(i)} = u{i}\n" for i in range(count))


def members_document(size):
    lines = ["c = canvas(size = (200mm, 150mm), background = \"#fff\")"]
    total = len(lines[0]) + 1
    i = 0
    while total < size:
        line = f"v{i} = {i} + 1mm * 2"
        lines.append(line)
        total += len(line) + 1
        i += 1
    lines.append("w = c.width")
    return "\n".join(lines) + "\n", len(lines) - 1, len("w = c.")


def mixed_document(groups):
    """Functions, loops, style rules, CJK strings and unknown names, mixed: not the shape of any other."""
    lines = ['c = canvas(size = (200mm, 150mm), background = "#fff")', "style {"]
    lines += [f" .k{i} {{ fill: #3{i % 10}9; }}" for i in range(groups // 2)]
    lines.append("}")
    for i in range(groups):
        lines.append(f"function f{i}(a, b) {{ return a * {i} + b }}")
        lines.append(f'for j in range(3) {{ c.add(rect(size = (1mm, 2mm), class = "k{i % 50}")) }}')
        lines.append(f't{i} = "图形文字 {i} ✓"')
        lines.append(f"p{i} = f{i}(1mm, 2mm)")
        lines.append(f"q{i} = undefined{i}")
    return "\n".join(lines) + "\n"


def style_document(rules):
    body = "".join(f" .a{i} {{ fill: #369; }}\n" for i in range(rules))
    return "c = canvas(size = (20mm, 20mm))\nstyle {\n" + body + "}\nc.add(rect(size = (5mm, 5mm), class = \"a7\"))\n"


if scenario == "style":
    text = style_document(190_000)
    with open(out, "w") as f:  # the validate runs read this file
        f.write(text)
elif scenario in ("members", "calls", "hover"):
    text, member_line, member_character = members_document(5_000_000)
elif scenario == "edit-hover":
    text, member_line, member_character = members_document(15_000_000)
elif scenario == "errors":
    text = unknown_names(420_000, lambda i: "x")
elif scenario == "mixed":
    text = mixed_document(25_000)
else:  # names, queued
    text = unknown_names(40_000, lambda i: f"v{i}")

uri = "file:///bench/large.qui"

if opens > 1 and scenario in ("names", "errors", "members", "mixed"):
    # The open alone, each in a fresh server, before the run below.
    times = []
    for _ in range(opens):
        server = Server(program)
        server.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
        server.receive()
        start = time.perf_counter()
        server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
        server.receive_body()
        times.append(time.perf_counter() - start)
        server.proc.stdin.close()  # the server ends at the end of its input
        server.proc.wait()
    print(f"{scenario}: {opens} opens to first diagnostics, each in a fresh server: {summary(times)}")

server = Server(program)


def timed(message):
    """Sends the message; the seconds until the next frame's body is read, and that body parsed."""
    start = time.perf_counter()
    server.send(message)
    body = server.receive_body()
    seconds = time.perf_counter() - start
    return seconds, json.loads(body)


server.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
server.receive()
opened, published = timed({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                           "params": {"textDocument": {"uri": uri, "version": 0, "text": text}}})
print(f"{scenario}: {len(text)} bytes, {text.count(chr(10))} lines; open to first diagnostics "
      f"{opened * 1000:.0f} ms, {len(published['params']['diagnostics'])} published")

if scenario == "names":
    times = []
    cpu_before = server.settled_cpu_seconds()
    for k in range(keystrokes):
        # Types a letter at the start of line k, or takes it away again.
        line = k // 2
        change = ({"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}},
                   "text": "x"} if k % 2 == 0 else
                  {"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 1}},
                   "text": ""})
        seconds, published = timed({"jsonrpc": "2.0", "method": "textDocument/didChange",
                                    "params": {"textDocument": {"uri": uri, "version": k + 1},
                                               "contentChanges": [change]}})
        times.append(seconds)
    cpu = (server.settled_cpu_seconds() - cpu_before) / max(keystrokes, 1)
    print(f"  {keystrokes} keystrokes, each until its publication of "
          f"{len(published['params']['diagnostics'])} diagnostics: {summary(times)}; "
          f"processor time {cpu * 1000:.0f} ms per keystroke")
elif scenario == "queued":
    # A client that stops reading while it types: an edit and a hover every 25 ms for PAUSE seconds,
    # written from a thread of their own (the server's answers fill the pipe meanwhile), then read.
    import queue, threading
    outgoing = queue.Queue()

    def write_all():
        while (message := outgoing.get()) is not None:
            server.send(message)

    writer = threading.Thread(target=write_all)
    writer.start()
    cpu_before = server.settled_cpu_seconds()
    start, k, waiting = time.perf_counter(), 0, set()
    while time.perf_counter() - start < pause:
        line = k // 2
        change = ({"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}},
                   "text": "x"} if k % 2 == 0 else
                  {"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 1}},
                   "text": ""})
        k += 1
        outgoing.put({"jsonrpc": "2.0", "method": "textDocument/didChange",
                      "params": {"textDocument": {"uri": uri, "version": k}, "contentChanges": [change]}})
        outgoing.put({"jsonrpc": "2.0", "id": 100 + k, "method": "textDocument/hover",
                      "params": {"textDocument": {"uri": uri}, "position": {"line": line + 5, "character": 1}}})
        waiting.add(100 + k)
        time.sleep(0.025)
    resumed = time.perf_counter()
    published = []
    while waiting or not published or published[-1] != k:
        message = json.loads(server.receive_body())
        if message.get("method") == "textDocument/publishDiagnostics":
            published.append(message["params"]["version"])
        waiting.discard(message.get("id"))
    seconds = time.perf_counter() - resumed
    outgoing.put(None)
    writer.join()
    print(f"  {k} edits, each followed by a hover, unread for {pause:.0f} s: every answer and the last version's "
          f"list {seconds:.2f} s after reading resumed; {len(published)} publication(s); processor time "
          f"{server.settled_cpu_seconds() - cpu_before:.2f} s")
elif scenario == "edit-hover":
    # An edit and, at once behind it, a hover on a line the edit does not move; both are written before
    # anything is read.
    hover_times, publication_times, hover_first = [], [], 0
    line = member_line // 2
    for k in range(edits):
        edited = member_line // 4 + k // 2
        change = ({"range": {"start": {"line": edited, "character": 0}, "end": {"line": edited, "character": 0}},
                   "text": "x"} if k % 2 == 0 else
                  {"range": {"start": {"line": edited, "character": 0}, "end": {"line": edited, "character": 1}},
                   "text": ""})
        start = time.perf_counter()
        server.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": k + 1}, "contentChanges": [change]}})
        server.send({"jsonrpc": "2.0", "id": 100 + k, "method": "textDocument/hover",
                     "params": {"textDocument": {"uri": uri}, "position": {"line": line, "character": 1}}})
        hovered = published = None
        while hovered is None or published is None:
            message = json.loads(server.receive_body())
            now = time.perf_counter() - start
            if message.get("id") == 100 + k:
                hovered, answer = now, message
                hover_first += published is None
            elif message.get("method") == "textDocument/publishDiagnostics":
                published = now
        hover_times.append(hovered)
        publication_times.append(published)
    shown = "an answer" if answer.get("result") else "null"
    print(f"  {edits} edits each followed by a hover ({shown}): hover answered after {summary(hover_times)}; "
          f"publication after {summary(publication_times)}; the hover came first {hover_first} of {edits} times")
elif scenario in ("members", "calls"):
    line, character, where = member_line, member_character, "after c."
    if scenario == "calls":
        # A new line in the middle of the document, typed as one change.
        line, typed = member_line // 2, "r = rect("
        character, where = len(typed), "inside rect("
        timed({"jsonrpc": "2.0", "method": "textDocument/didChange",
               "params": {"textDocument": {"uri": uri, "version": 1},
                          "contentChanges": [{"range": {"start": {"line": line, "character": 0},
                                                        "end": {"line": line, "character": 0}},
                                              "text": typed + "\n"}]}})
    times, size = [], 0
    for k in range(completions):
        start = time.perf_counter()
        server.send({"jsonrpc": "2.0", "id": 100 + k, "method": "textDocument/completion",
                     "params": {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}})
        body = server.receive_body()
        times.append(time.perf_counter() - start)
        size = len(body)
    result = json.loads(body)["result"]
    items = result["items"] if isinstance(result, dict) else result
    incomplete = isinstance(result, dict) and result.get("isIncomplete", False)
    print(f"  {completions} completions {where} ({len(items)} items{', incomplete' if incomplete else ''}, "
          f"{size} bytes): first {times[0] * 1000:.1f} ms, {summary(times)}")
elif scenario == "hover":
    line = member_line // 2
    for method, params in (("textDocument/hover", {"position": {"line": line, "character": 1}}),
                           ("textDocument/documentColor", {})):
        times = []
        for k in range(completions):
            seconds, answer = timed({"jsonrpc": "2.0", "id": 100 + k, "method": method,
                                     "params": {"textDocument": {"uri": uri}, **params}})
            times.append(seconds)
        found = answer["result"]
        shown = f"{len(found)} colours" if isinstance(found, list) else ("an answer" if found else "null")
        print(f"  {completions} {method} ({shown}): first {times[0] * 1000:.1f} ms, {summary(times)}")
server.shutdown()
PYEOF

for program in "$@"; do
    echo "program: $program"
    for scenario in $scenarios; do
        (
            ulimit -v "$cap_kb"
            timeout "$timeout_s" python3 "$work/driver.py" "$program" "$scenario" "$keystrokes" "$completions" \
                "$work/style.qui" "$here/bench" "$opens" "$pause" "$edits"
        ) || echo "$scenario: failed (exit $?)"
        if [ "$scenario" = style ] && [ -f "$work/style.qui" ]; then
            # Called as a condition, so that a run that fails without an error code (killed by the timeout)
            # is reported instead of ending the script.
            best_of "$runs" "$program" validate "$work/style.qui" || true
            echo "  validate: best of $runs ${best} s, peak ${peak} KB${failed:+ ($failed)}"
        fi
    done
done
