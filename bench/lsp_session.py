"""The language server as a whole process for the bench drivers: started under /usr/bin/time, framed
messages written and read, and its figures printed when it ends."""
import json
import os
import subprocess
import sys
import time


class Server:
    def __init__(self, program):
        self.proc = subprocess.Popen(["/usr/bin/time", "-f", "%e s %M KB", program, "lsp", "--stdio"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def cpu_seconds(self):
        """The processor time (user and system, every thread) the server process has used so far."""
        children = open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read().split()
        if not children:
            return 0.0
        fields = open(f"/proc/{children[0]}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def settled_cpu_seconds(self, limit=10.0):
        """cpu_seconds once the server has stopped using the processor (the work it does after a publication,
        on its other threads too, counted): read again every 0.2 s until it holds still, for at most `limit`
        seconds."""
        seen, waited = self.cpu_seconds(), 0.0
        while waited < limit:
            time.sleep(0.2)
            waited += 0.2
            now = self.cpu_seconds()
            if now == seen:
                break
            seen = now
        return seen

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def receive_body(self):
        """The next frame's body bytes, before the client parses them: what a timing of the server stops at
        (parsing megabytes of JSON in Python costs more than the server's work)."""
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("the server ended early: " + self.proc.stderr.read().decode())
            if line == b"\r\n":
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return self.proc.stdout.read(length)

    def receive(self):
        return json.loads(self.receive_body())

    def shutdown(self):
        """Asks the server to shut down and exit, then finishes."""
        self.send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
        self.receive()
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.finish()

    def finish(self):
        """Closes the server's input and prints the whole run's time and peak memory."""
        self.proc.stdin.close()
        status = self.proc.wait()
        print("whole run (time):", self.proc.stderr.read().decode().strip(), f"status {status}")


def summary(times):
    """Median, 95th percentile and slowest of request times in seconds, as milliseconds."""
    times = sorted(times)
    ms = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
    return f"median {ms(0.5):.2f} ms, p95 {ms(0.95):.2f} ms, slowest {times[-1] * 1000:.2f} ms"
