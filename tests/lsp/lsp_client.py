#!/usr/bin/env python3
"""Runs language-server transcripts against the real program.

    lsp_client.py QUIVANE CASE.lsp [CASE.lsp ...]

Each transcript starts `QUIVANE lsp --stdio` in a fresh temporary directory and plays its lines in order.
See README.md beside this file for the directives. A case fails on the first expectation that does not
hold, on a frame that is not well formed, on a frame nobody expected, and when the server neither answers
nor ends within the guard (a hang detector: generous, so that a slow sanitized build never trips it).
"""

import json
import os
import pathlib
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading

GUARD_SECONDS = float(os.environ.get("QUIVANE_LSP_GUARD", "120"))
# The base address of the documentation links the analysis writes; `{docs}` in an expectation stands for it.
DOCS_BASE = "https://quivane.dev"
SERVER_NAME_PREFIX = "QuiVane "
END = object()


class CaseFailure(Exception):
    pass


def decode_bytes(text):
    """Directive text to bytes: \\r \\n \\t \\\\ \\xNN, and \\*N{TEXT} for TEXT repeated N times."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        if i + 1 >= len(text):
            raise CaseFailure("a lone backslash ends the line")
        e = text[i + 1]
        if e in "rnt\\":
            out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\"}[e]
            i += 2
        elif e == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif e == "*":
            m = re.match(r"\\\*(\d+)\{", text[i:])
            if not m:
                raise CaseFailure(f"bad repetition at {text[i:i + 12]!r}")
            start = i + m.end()
            depth, j = 1, start
            while j < len(text) and depth:
                if text[j] == "\\":
                    j += 2
                    continue
                depth += {"{": 1, "}": -1}.get(text[j], 0)
                j += 1
            if depth:
                raise CaseFailure("unclosed repetition")
            out += decode_bytes(text[start:j - 1]) * int(m.group(1))
            i = j
        else:
            raise CaseFailure(f"unknown escape \\{e}")
    return bytes(out)


def frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    def __init__(self, binary, workdir, evaluation=False):
        env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1", QUIVANE_LSP_EVALUATION="on" if evaluation else "off")
        self.proc = subprocess.Popen([binary, "lsp", "--stdio"], cwd=workdir, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.frames = queue.Queue()
        self.writes = queue.Queue()
        self.stderr = bytearray()
        self.input_closed = False
        self.threads = [threading.Thread(target=f, daemon=True)
                        for f in (self.read_frames, self.read_stderr, self.write_input)]
        for t in self.threads:
            t.start()

    def read_frames(self):
        out = self.proc.stdout
        try:
            while True:
                header = b""
                while not header.endswith(b"\r\n\r\n"):
                    byte = out.read(1)
                    if not byte:
                        if header:
                            self.frames.put(("bad", f"output ends inside a header: {header!r}"))
                        return
                    header += byte
                    if len(header) > 1024:
                        self.frames.put(("bad", f"header too long: {header[:80]!r}"))
                        return
                m = re.fullmatch(rb"Content-Length: (0|[1-9][0-9]*)\r\n\r\n", header)
                if not m:
                    self.frames.put(("bad", f"malformed header {header!r}"))
                    return
                body = out.read(int(m.group(1)))
                if len(body) != int(m.group(1)):
                    self.frames.put(("bad", f"output ends inside a body: {body[:80]!r}"))
                    return
                self.frames.put(("frame", header + body, body))
        finally:
            self.frames.put(END)

    def read_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(65536), b""):
            self.stderr += chunk

    def write_input(self):
        while True:
            data = self.writes.get()
            try:
                if data is END:
                    self.proc.stdin.close()
                    return
                self.proc.stdin.write(data)
                self.proc.stdin.flush()
            except (BrokenPipeError, OSError):
                pass  # the server has ended; what it did is checked by the expectations

    def send(self, data):
        if self.input_closed:
            raise CaseFailure("sending after close")
        self.writes.put(data)

    def close(self):
        if not self.input_closed:
            self.input_closed = True
            self.writes.put(END)

    def next_frame(self):
        try:
            item = self.frames.get(timeout=GUARD_SECONDS)
        except queue.Empty:
            raise CaseFailure(f"no frame and no end within {GUARD_SECONDS:.0f} s (the server hangs)")
        if item is END:
            self.frames.put(END)
            return None
        if item[0] == "bad":
            raise CaseFailure(item[1])
        return item

    def wait(self):
        # Input stays open: a server that should end by itself (exit, a framing error) must not need the
        # end of input to do so. `close` in the transcript closes it.
        try:
            status = self.proc.wait(timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"the server did not end within {GUARD_SECONDS:.0f} s (it hangs)")
        for t in self.threads[:2]:
            t.join(timeout=GUARD_SECONDS)
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def same_json(expected, actual, path="$"):
    """Exact comparison of parsed JSON in which integers and floats differ; a few masks apply."""
    if isinstance(expected, str) and expected.startswith("{near ") and expected.endswith("}"):
        # Results of libm (colour conversions) are compared within 1e-6 of the value written.
        target = float(expected[len("{near "):-1])
        if isinstance(actual, float) and abs(actual - target) <= 1e-6:
            return None
        return f"{path}: expected a float within 1e-6 of {target}, got {json.dumps(actual)}"
    if isinstance(expected, str) and isinstance(actual, str):
        if expected == "QuiVane <tag>":
            if actual.startswith(SERVER_NAME_PREFIX) and len(actual) > len(SERVER_NAME_PREFIX):
                return None
            return f"{path}: {actual!r} is not {SERVER_NAME_PREFIX!r} and a tag"
        if "{docs}" in expected:
            actual = actual.replace(DOCS_BASE, "{docs}")
        if "{any}" in expected:
            # Catalog wording is not pinned: each "{any}" stands for any text, the rest must match.
            pattern = ".*".join(re.escape(piece) for piece in expected.split("{any}"))
            if re.fullmatch(pattern, actual, re.DOTALL):
                return None
            return f"{path}: expected {expected!r}, got {actual!r}"
        return None if expected == actual else f"{path}: expected {expected!r}, got {actual!r}"
    if type(expected) is not type(actual):
        return f"{path}: expected {json.dumps(expected)}, got {json.dumps(actual)}"
    if isinstance(expected, dict):
        if expected.keys() != actual.keys():
            return f"{path}: keys {sorted(expected)} expected, got {sorted(actual)}"
        for k in expected:
            problem = same_json(expected[k], actual[k], f"{path}.{k}")
            if problem:
                return problem
        return None
    if isinstance(expected, list):
        if MORE in expected:
            return same_list_with_runs(expected, actual, path)
        if len(expected) != len(actual):
            return f"{path}: {len(expected)} elements expected, got {len(actual)}: {json.dumps(actual)}"
        for i, (e, a) in enumerate(zip(expected, actual)):
            problem = same_json(e, a, f"{path}[{i}]")
            if problem:
                return problem
        return None
    return None if expected == actual else f"{path}: expected {json.dumps(expected)}, got {json.dumps(actual)}"


MORE = "{more}"


def same_list_with_runs(expected, actual, path):
    """A list whose "{more}" elements each stand for any run of elements (none included)."""

    def match(i, j):
        if i == len(expected):
            return j == len(actual)
        if expected[i] == MORE:
            return any(match(i + 1, k) for k in range(j, len(actual) + 1))
        return j < len(actual) and same_json(expected[i], actual[j], f"{path}[{j}]") is None and match(i + 1, j + 1)

    if match(0, 0):
        return None
    return f"{path}: no match of {json.dumps(expected)[:600]} in {json.dumps(actual, ensure_ascii=False)[:3000]}"


def run_case(binary, case_path):
    lines = pathlib.Path(case_path).read_text(encoding="utf-8").splitlines()
    workdir = os.path.realpath(tempfile.mkdtemp(prefix="quivane-lsp-"))
    server = None
    try:
        # Files are prepared before the server starts only when they come first; later ones in order.
        status_checked = False
        evaluation = False
        expected_stderr = b""
        together = b""  # messages held by ">+" for the next send
        for number, raw_line in enumerate(lines, 1):
            line = raw_line.replace("{dir}", workdir)
            if not line.strip() or line.startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            if word == "evaluation" and rest == "on":
                if server is not None:
                    raise CaseFailure(f"{case_path}:{number}: evaluation comes before the server starts")
                evaluation = True
                continue
            try:
                if word in ("file", "fifo", "rm", "dir"):
                    name, _, content = rest.partition(" ")
                    target = os.path.join(workdir, name)
                    if word == "file":
                        os.makedirs(os.path.dirname(target), exist_ok=True)
                        pathlib.Path(target).write_bytes(decode_bytes(content))
                    elif word == "fifo":
                        os.mkfifo(target)
                    elif word == "dir":
                        os.makedirs(target, exist_ok=True)
                    elif os.path.isdir(target) and not os.path.islink(target):
                        shutil.rmtree(target)
                    else:
                        os.unlink(target)
                    continue
                if server is None:
                    server = Server(binary, workdir, evaluation)
                if word == ">+":
                    together += frame(rest.encode("utf-8"))
                elif word in (">", ">raw", ">body"):
                    data = (frame(rest.encode("utf-8")) if word == ">" else
                            decode_bytes(rest) if word == ">raw" else frame(decode_bytes(rest)))
                    server.send(together + data)
                    together = b""
                elif together:
                    raise CaseFailure("a message held by >+ is sent with the next >, >raw or >body line")
                elif word in ("<", "<raw"):
                    item = server.next_frame()
                    if item is None:
                        raise CaseFailure("the server ended instead of sending a frame")
                    _, whole, body = item
                    if word == "<raw":
                        if whole != decode_bytes(rest):
                            raise CaseFailure(f"frame {whole!r}")
                    else:
                        try:
                            actual = json.loads(body.decode("utf-8"))
                        except (UnicodeDecodeError, ValueError) as e:
                            raise CaseFailure(f"frame body is not JSON ({e}): {body[:200]!r}")
                        problem = same_json(json.loads(rest), actual)
                        if problem:
                            raise CaseFailure(f"{problem}\n  frame: {body.decode('utf-8')}")
                elif word == "close":
                    server.close()
                elif word == "status":
                    status = server.wait()
                    status_checked = True
                    if status != int(rest):
                        raise CaseFailure(f"status {status}, expected {rest}")
                    leftover = server.next_frame()
                    if leftover is not None:
                        raise CaseFailure(f"unexpected frame {leftover[1][:300]!r}")
                elif word == "stderr":
                    if not status_checked:
                        raise CaseFailure("stderr comes after status")
                    expected_stderr = decode_bytes(rest) + b"\n"
                else:
                    raise CaseFailure(f"unknown directive {word!r}")
            except CaseFailure as e:
                raise CaseFailure(f"{case_path}:{number}: {raw_line[:200]}\n  {e}") from None
        if server is None:
            server = Server(binary, workdir, evaluation)
        if not status_checked:
            server.close()
            status = server.wait()
            if status != 0:
                raise CaseFailure(f"{case_path}: status {status} at the end, expected 0")
            leftover = server.next_frame()
            if leftover is not None:
                raise CaseFailure(f"{case_path}: unexpected frame {leftover[1][:300]!r}")
        if bytes(server.stderr) != expected_stderr:
            raise CaseFailure(f"{case_path}: standard error {bytes(server.stderr)!r}, expected {expected_stderr!r}")
    except CaseFailure:
        if server is not None:
            server.kill()
            sys.stderr.write(f"server's standard error: {bytes(server.stderr)[:2000]!r}\n")
        raise
    finally:
        if server is not None:
            server.kill()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    failed = 0
    for case in sys.argv[2:]:
        try:
            run_case(binary, case)
        except CaseFailure as e:
            failed += 1
            sys.stderr.write(f"FAIL {e}\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
