#!/usr/bin/python3
"""pcpsim's processor time while it is at its limit of open files.

   starved_bench.py PCPSIM [SECONDS]

pcpsim (modem mode, on 127.0.0.1) takes one call, which stays up; then its
limit of open files is lowered to what it holds (prlimit, as `ulimit -n`
would have left it), so it can open nothing more. For SECONDS (5 unless
given) in each phase:

- idle: nobody else calls;
- a caller waiting: one more caller connects and waits;
- a flood: 200 callers a second connect, each waiting up to a second for
  pcpsim to close its connection.

Each phase gives pcpsim's processor time (user and system, /proc/PID/stat)
as a share of one core, and for the callers how many were closed by pcpsim
within their second (turned away) and how many were left waiting. Then the
limit is raised again and a new caller's connect command is timed to its
answer. Nothing is asserted; the figures go into bench/RESULTS.md by hand.
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

CLK = os.sysconf("SC_CLK_TCK")
FLOOD_RATE = 200


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def lowest_free_fd(pid):
    held = {int(n) for n in os.listdir(f"/proc/{pid}/fd")}
    free = 0
    while free in held:
        free += 1
    return free


def connect(address):
    host, port = address.rsplit(":", 1)
    s = socket.create_connection((host, int(port)), timeout=2)
    s.setblocking(False)
    return s


def closed_by_peer(s):
    try:
        return s.recv(4096) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def read_until(s, wanted, bound):
    got = b""
    end = time.monotonic() + bound
    s.settimeout(0.2)
    while wanted not in got and time.monotonic() < end:
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            continue
        if not chunk:
            break
        got += chunk
    return got


def phase(pid, seconds, work):
    before = cpu_seconds(pid)
    started = time.monotonic()
    result = work(seconds)
    wall = time.monotonic() - started
    return (cpu_seconds(pid) - before) / wall * 100, result


def idle(seconds):
    time.sleep(seconds)
    return ""


def one_waiting(address):
    def work(seconds):
        s = connect(address)
        end = time.monotonic() + seconds
        closed = False
        while time.monotonic() < end and not closed:
            time.sleep(0.05)
            closed = closed_by_peer(s)
        time.sleep(max(0, end - time.monotonic()))
        s.close()
        return "closed by pcpsim" if closed else "left waiting"
    return work


def flood(address):
    def work(seconds):
        waiting = []  # (socket, connected at)
        closed = left = 0
        end = time.monotonic() + seconds
        next_at = time.monotonic()
        while time.monotonic() < end or waiting:
            now = time.monotonic()
            if now < end and now >= next_at:
                try:
                    waiting.append((connect(address), now))
                except OSError:
                    left += 1
                next_at += 1 / FLOOD_RATE
            still = []
            for s, at in waiting:
                if closed_by_peer(s):
                    closed += 1
                    s.close()
                elif now - at > 1:
                    left += 1
                    s.close()
                else:
                    still.append((s, at))
            waiting = still
            time.sleep(0.001)
        return f"{closed} closed by pcpsim within a second, {left} left waiting"
    return work


def main():
    pcpsim = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    log = tempfile.TemporaryFile()
    p = subprocess.Popen([pcpsim, "--speed", "20", "modem"], stdout=subprocess.PIPE, stderr=log)
    try:
        address = p.stdout.readline().decode().strip()
        call = connect(address)
        call.setblocking(True)
        call.sendall(b"C D/NYNYC/2400,U,P\r")
        assert b"CONNECTED" in read_until(call, b"CONNECTED\r\n", 10)
        before = resource.prlimit(p.pid, resource.RLIMIT_NOFILE)
        resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (lowest_free_fd(p.pid), before[1]))
        print(f"pcpsim {pcpsim}, at its limit of open files, {seconds:g} s a phase:")
        for name, work in (("idle", idle), ("a caller waiting", one_waiting(address)),
                           (f"{FLOOD_RATE} callers a second", flood(address))):
            share, said = phase(p.pid, seconds, work)
            print(f"  {name}: {share:.1f}% of a core" + (f"; {said}" if said else ""))
        resource.prlimit(p.pid, resource.RLIMIT_NOFILE, before)
        started = time.monotonic()
        after = connect(address)
        after.setblocking(True)
        after.sendall(b"C D/NYNYC/2400,U,P\r")
        got = read_until(after, b"CONNECTED\r\n", 10)
        print(f"  limit raised: a new caller's connect answered in {(time.monotonic() - started) * 1000:.0f} ms"
              if b"CONNECTED" in got else "  limit raised: a new caller got no answer")
        after.close()
        call.close()
        log.seek(0)
        text = log.read().decode(errors="replace")
        print(f"  log: {text.count('call.refused')} call.refused lines")
    finally:
        p.terminate()
        p.wait(timeout=10)


if __name__ == "__main__":
    main()
