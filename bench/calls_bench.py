#!/usr/bin/env python3
"""How many calls one pcpsim holds at once, each paced at 2400 bps.

   calls_bench.py PCPSIM [CALLS ...]

For each number of calls (100, 250, 500 and 1000 unless given) a fresh
pcpsim in modem mode takes that many connections on 127.0.0.1. Each call
goes the whole way (connect command, outdial reset and prompt, dial, the
built-in board's name and password) and then asks the board for bursts of
2048 bytes, one after another, reading them no faster than a 2400 bps line
(240 bytes a second). Every burst is checked byte for byte against the
first. Over a steady window the benchmark reads pcpsim's CPU time and its
memory (RSS and PSS, from /proc) at the start and the end.

The peer, measured the same way in the same run: socat relaying the same
pace through one process per connection (TCP-LISTEN,fork to EXEC:cat, each
call writing and reading 240 bytes a second). Its CPU and PSS are summed
over all its processes. Nothing here is asserted; the figures go into
bench/RESULTS.md by hand.
"""
import os
import select
import socket
import subprocess
import sys
import time

RATE = 240          # bytes a second: 2400 bps, 10 bits a byte
TICK = 0.1          # seconds between reads
BURST = 2048
WINDOW = float(os.environ.get("CALLS_BENCH_WINDOW", "20"))  # seconds of steady state measured
CLK = os.sysconf("SC_CLK_TCK")
MENU = b"\r\nEnd of burst.\r\nMain menu: [M]essages [F]iles [G]oodbye\r\nCommand? "


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def memory_kb(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def tree(pid):
    """pid and all its descendants, from one pass over /proc."""
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(k for k, v in parent.items() if v == p)
    return out


class Call:
    """One caller's side of a call, driven step by step without blocking."""

    STEPS = [(b"C D/NYNYC/2400,U,P\r", b"CONNECTED\r\n"), (b"ATZ\r", b"OK\r\n"), (b"\x05\r", b"*"),
             (b"D5551212\r", b"Name? "), (b"ME\r", b"Password? "), (b"PW\r", b"Command? ")]

    def __init__(self, port, echo=False):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.echo = echo
        self.step = 0
        self.got = b""
        self.reference = None
        self.bursts = 0
        self.bad = 0
        self.received = 0
        self.sent_echo = 0
        if not echo:
            self.sock.sendall(self.STEPS[0][0])

    def ready(self):
        return self.echo or self.step >= len(self.STEPS)

    def take(self, data):
        self.received += len(data)
        if self.echo:
            return
        self.got += data
        if self.step < len(self.STEPS):
            if self.got.endswith(self.STEPS[self.step][1]):
                self.got = b""
                self.step += 1
                self.sock.sendall(self.STEPS[self.step][0] if self.step < len(self.STEPS) else b"B\r")
            return
        if self.got.endswith(MENU):
            if self.reference is None:
                self.reference = self.got
                if len(self.got) != BURST + len(MENU):
                    self.bad += 1
            elif self.got != self.reference:
                self.bad += 1
            self.bursts += 1
            self.got = b""
            self.sock.sendall(b"B\r")

    def feed_echo(self, allowance):
        # The peer's caller writes at the line's pace too.
        if self.echo and self.sent_echo < allowance:
            chunk = b"x" * min(RATE // int(1 / TICK), allowance - self.sent_echo)
            try:
                self.sent_echo += self.sock.send(chunk)
            except BlockingIOError:
                pass


def drive(calls, seconds, on_tick=None):
    """Reads every call at most RATE bytes a second for the given time."""
    end = time.monotonic() + seconds
    per_tick = int(RATE * TICK)
    start = time.monotonic()
    while time.monotonic() < end:
        tick_end = time.monotonic() + TICK
        allowance = int((time.monotonic() - start) * RATE) + per_tick
        for c in calls:
            c.feed_echo(allowance)
        readable = [c.sock for c in calls]
        by_fd = {c.sock.fileno(): c for c in calls}
        r, _, _ = select.select(readable, [], [], max(0, tick_end - time.monotonic()))
        for s in r:
            c = by_fd[s.fileno()]
            try:
                data = s.recv(per_tick)
            except BlockingIOError:
                continue
            if data:
                c.take(data)
        if on_tick:
            on_tick()
        left = tick_end - time.monotonic()
        if left > 0:
            time.sleep(left)


def start(cmd):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = p.stdout.readline().decode().strip()
    return p, int(line.rsplit(":", 1)[1])


def measure(pids_of, calls, label, n):
    cpu0 = sum(cpu_seconds(p) for p in pids_of())
    mem0 = [memory_kb(p) for p in pids_of()]
    t0 = time.monotonic()
    bytes0 = sum(c.received for c in calls)
    drive(calls, WINDOW)
    elapsed = time.monotonic() - t0
    cpu1 = sum(cpu_seconds(p) for p in pids_of())
    mem1 = [memory_kb(p) for p in pids_of()]
    moved = sum(c.received for c in calls) - bytes0
    rss0, rss1 = sum(m[0] for m in mem0), sum(m[0] for m in mem1)
    pss1 = sum(m[1] for m in mem1)
    bad = sum(c.bad for c in calls)
    print(f"{label:7} calls {n:5}: CPU {100 * (cpu1 - cpu0) / elapsed:6.1f}% of a core, "
          f"{1e6 * (cpu1 - cpu0) / elapsed / n:7.1f} us/s a call; RSS {rss0 / 1024:7.1f} -> {rss1 / 1024:7.1f} MB, "
          f"PSS {pss1 / 1024:7.1f} MB ({pss1 / n:6.1f} KB a call); "
          f"{moved / elapsed / n:5.0f} B/s a call; bursts {sum(c.bursts for c in calls)}, bad {bad}",
          flush=True)


def bench_pcpsim(pcpsim, n):
    p, port = start([pcpsim, "--speed", "50", "--burst", str(BURST), "--max-calls", str(n + 8), "modem"])
    try:
        idle = memory_kb(p.pid)
        calls = []
        for _ in range(n):
            calls.append(Call(port))
        # Up to the board, all of them.
        deadline = time.monotonic() + 120
        while not all(c.ready() for c in calls) and time.monotonic() < deadline:
            drive(calls, 1.0)
        up = sum(1 for c in calls if c.ready())
        if up < n:
            print(f"pcpsim  calls {n:5}: only {up} reached the board", flush=True)
        drive(calls, 5.0)  # settle
        print(f"pcpsim  calls {n:5}: idle RSS {idle[0] / 1024:.1f} MB", flush=True)
        measure(lambda: [p.pid], calls, "pcpsim", n)
        for c in calls:
            c.sock.close()
    finally:
        p.terminate()
        p.wait()


def bench_socat(n):
    port = 0
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    p = subprocess.Popen(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork,backlog=1024", "EXEC:cat"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        calls = [Call(port, echo=True) for _ in range(n)]
        drive(calls, 5.0)

        members = tree(p.pid)
        measure(lambda: members, calls, "socat", n)
        for c in calls:
            c.sock.close()
    finally:
        p.terminate()
        p.wait()


def main():
    pcpsim = sys.argv[1]
    counts = [int(a) for a in sys.argv[2:]] or [100, 250, 500, 1000]
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    for n in counts:
        bench_pcpsim(pcpsim, n)
        bench_socat(n)


if __name__ == "__main__":
    main()
