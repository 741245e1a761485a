#!/usr/bin/python3
"""pcpsim and ser2net side by side, relaying the same calls at 2400 bps.

   calls_bench.py PCPSIM [CALLS ...]

For each number of calls (100, 1000, 4000 and 10000 unless given) the same
work goes through pcpsim and then through Debian's ser2net, on 127.0.0.1
only. Half the callers are modem callers (plain TCP, as DOSBox's soft
modem), half rfc2217 callers (telnet with the COM port option). Every call
writes 240 bytes a second (2400 bps, 10 bits a byte) and reads them back
from an echo board, a small server of the bench's own (one process,
epoll), on 127.0.0.1:

- pcpsim: one process with a modem and an rfc2217 listener (--listen
  modem=127.0.0.1:0 --listen rfc2217=127.0.0.1:0) on one network file; each
  call goes the whole way first (rfc2217: the local modem's ATZ and dial;
  then the connect command, the outdial's reset and prompt, and a dial that
  the network file's board maps to the echo board, raw), then relays.
- ser2net: one connection a call in its YAML (a tcp accepter for a modem
  caller, telnet(rfc2217) for an rfc2217 one), each with a tcp connector to
  a port of its own on the echo board (ser2net lets one connection at a
  time use a device, and a device is its string).

Over a steady window each server's CPU time (user and system, /proc/PID/stat)
and its PSS (/proc/PID/smaps_rollup) give the cost a call; a call is held
when it got back at least half of what it sent in the window, byte for byte
in order. Meanwhile new callers come, one every 100 ms, alternately of each
kind: a new caller's first answer is the time from its connect to the first
byte back after its first line (pcpsim's echo of it; the echo board's through
ser2net), and its 99th percentile is given. Each step has a time bound: a
size that a server cannot hold is said so and the run goes on. Nothing is
asserted; the figures go into bench/RESULTS.md by hand.

Both servers inherit the bench's file limit: 10,000 calls need about 20,100
descriptors in pcpsim and 30,000 in ser2net, so the bench raises the hard
limit where root may (CAP_SYS_RESOURCE), else runs at the hard limit and
says so on its first line.
"""
import os
import resource
import selectors
import socket
import subprocess
import sys
import tempfile
import time

RATE = 240          # bytes a second each way
TICK = 0.2          # seconds between a call's writes
WINDOW = float(os.environ.get("CALLS_BENCH_WINDOW", "10"))   # seconds measured
SETUP = float(os.environ.get("CALLS_BENCH_SETUP", "90"))     # bound on a size's set-up
CLK = os.sysconf("SC_CLK_TCK")
# pcpsim's far side runs this much faster than real time on the way to the
# board, so the set-up of thousands of calls takes seconds, not minutes.
SPEED = os.environ.get("CALLS_BENCH_SPEED", "50")
ONLY = os.environ.get("CALLS_BENCH_ONLY", "")  # pcpsim or ser2net: that one alone
PATTERN = bytes(range(ord("a"), ord("z") + 1)) * 40
IAC, SB, SE = 255, 250, 240
# WILL COM-PORT-OPTION, then DTR on: a network serial client's greeting.
RFC2217_HELLO = bytes([IAC, 251, 44, IAC, SB, 44, 5, 8, IAC, SE])
PER_CITY = 1000     # a city's most outdials and a board's most lines
PROBES = int(WINDOW * 10)  # new callers in the window, one every 100 ms

ECHO_BOARD = r"""
import selectors, socket, sys
sel = selectors.EpollSelector()
listeners = set()
def listen(port):
    ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", port)); ls.listen(4096); ls.setblocking(False)
    sel.register(ls, selectors.EVENT_READ); listeners.add(ls)
    return ls.getsockname()[1]
# One port, or each port of the file named (one board a connection).
ports = [int(p) for p in open(sys.argv[1]).read().split()] if len(sys.argv) > 1 else [0]
print(listen(ports[0]), flush=True)
for p in ports[1:]:
    listen(p)
unsent = {}
def drop(s):
    sel.unregister(s); unsent.pop(s, None); s.close()
while True:
    for key, events in sel.select():
        s = key.fileobj
        if s in listeners:
            try:
                while True:
                    c, _ = s.accept(); c.setblocking(False); sel.register(c, selectors.EVENT_READ)
            except BlockingIOError:
                pass
            continue
        if events & selectors.EVENT_WRITE:
            try:
                n = s.send(unsent[s])
            except BlockingIOError:
                n = 0
            except ConnectionError:
                drop(s); continue
            unsent[s] = unsent[s][n:]
            if not unsent[s]:
                del unsent[s]; sel.modify(s, selectors.EVENT_READ)
            continue
        try:
            d = s.recv(65536)
        except BlockingIOError:
            continue
        except ConnectionError:
            d = b""
        if not d:
            drop(s); continue
        if s in unsent:
            unsent[s] += d; continue
        try:
            n = s.send(d)
        except BlockingIOError:
            n = 0
        except ConnectionError:
            drop(s); continue
        if n < len(d):
            unsent[s] = d[n:]; sel.modify(s, selectors.EVENT_WRITE)
"""


def strip_telnet(data, state):
    """The data bytes of a telnet stream; state carries a command cut short."""
    out = bytearray()
    buf = state.pop() + data if state else data
    i = 0
    while i < len(buf):
        b = buf[i]
        if b != IAC:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(buf):
            state.append(buf[i:])
            break
        verb = buf[i + 1]
        if verb == IAC:
            out.append(IAC)
            i += 2
        elif verb == SB:
            end = buf.find(bytes([IAC, SE]), i + 2)
            if end < 0:
                state.append(buf[i:])
                break
            i = end + 2
        elif verb in (251, 252, 253, 254):
            if i + 2 >= len(buf):
                state.append(buf[i:])
                break
            i += 3
        else:
            i += 2
    return bytes(out)


class Caller:
    """One call's caller: its way to the board, then the relay at the line's pace."""

    def __init__(self, address, telnet, steps, index=0):
        self.telnet = telnet
        self.steps = list(steps)
        self.got = b""
        self.telnet_state = []
        self.sent = self.received = self.bad = 0
        self.relaying = False
        self.relay_from = 0.0
        self.failed = False
        self.sock = socket.socket()
        self.sock.setblocking(False)
        try:
            self.sock.connect(address)
        except BlockingIOError:
            pass
        except OSError:
            self.failed = True
        self.connected = False
        self.first = bytes(RFC2217_HELLO) if telnet else b""

    def on_writable(self):
        if self.connected:
            return
        self.connected = True
        if self.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
            self.failed = True
            return
        self.send(self.first + (self.steps[0][0] if self.steps else b""))
        if not self.steps:
            self.begin_relay()

    def begin_relay(self):
        self.relaying = True
        self.relay_from = time.monotonic()

    def send(self, data):
        try:
            self.sock.send(data)
        except OSError:
            self.failed = True

    def on_readable(self):
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.failed = True
            return
        if self.telnet:
            data = strip_telnet(data, self.telnet_state)
        if not self.relaying:
            self.got += data
            want = self.steps[0][1]
            if want in self.got:
                self.got = b""
                self.steps.pop(0)
                if self.steps:
                    self.send(self.steps[0][0])
                else:
                    self.begin_relay()
            elif len(self.got) > 4096:
                self.got = self.got[-256:]
            return
        for b in data:
            if b != PATTERN[self.received % 26]:
                self.bad += 1
            self.received += 1

    def pace(self, now):
        allowance = int((now - self.relay_from) * RATE)
        if self.relaying and not self.failed and self.sent < allowance:
            chunk = min(allowance - self.sent, 512)
            start = self.sent % 26
            try:
                self.sent += self.sock.send(PATTERN[start:start + chunk])
            except BlockingIOError:
                pass
            except OSError:
                self.failed = True


class Clients:
    """Every caller on one epoll, driven a tick at a time."""

    def __init__(self):
        self.sel = selectors.EpollSelector()
        self.calls = []

    def add(self, call):
        self.calls.append(call)
        if not call.failed:
            self.sel.register(call.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, call)

    def run(self, seconds, on_tick=None, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            tick_end = min(end, time.monotonic() + TICK)
            now = time.monotonic()
            for c in self.calls:
                c.pace(now)
            while True:
                left = tick_end - time.monotonic()
                if left <= 0:
                    break
                for key, events in self.sel.select(left):
                    c = key.data
                    if events & selectors.EVENT_WRITE:
                        c.on_writable()
                        self.sel.modify(c.sock, selectors.EVENT_READ, c)
                    if events & selectors.EVENT_READ:
                        c.on_readable()
                    if c.failed:
                        self.sel.unregister(c.sock)
            if on_tick:
                on_tick()
            if until and until():
                return

    def close(self):
        for c in self.calls:
            c.sock.close()
        self.sel.close()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def first_answer(address, telnet, line, bound=5.0):
    """Seconds from a new caller's connect to the first data byte back."""
    t0 = time.monotonic()
    try:
        s = socket.create_connection(address, timeout=bound)
        s.settimeout(bound)
        s.sendall((RFC2217_HELLO if telnet else b"") + line)
        state = []
        while time.monotonic() - t0 < bound:
            data = s.recv(4096)
            if not data:
                return None
            if (strip_telnet(data, state) if telnet else data):
                return time.monotonic() - t0
    except OSError:
        return None
    finally:
        try:
            s.close()
        except (OSError, UnboundLocalError):
            pass
    return None


def percentile(values, p):
    if not values:
        return None
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def measure(label, n, procs, clients, probes):
    """The window: CPU, PSS, calls held and new callers' first answers;
    false when a server is gone by its end."""
    pids = [p.pid for p in procs]
    for c in clients.calls:
        c.window_from = c.received
    cpu0 = sum(cpu_seconds(p) for p in pids)
    t0 = time.monotonic()
    # New callers come from a process of their own: a thread of this one
    # would wait on the interpreter's lock behind thousands of calls' pace,
    # and time that wait, not the server's answer.
    reader, writer = os.pipe()
    prober = os.fork()
    if prober == 0:
        os.close(reader)
        out = []
        for i, (address, telnet, line) in enumerate(probes):
            left = t0 + 0.1 * i - time.monotonic()
            if left > 0:
                time.sleep(left)
            if time.monotonic() > t0 + WINDOW:
                break
            a = first_answer(address, telnet, line, bound=2.0)
            out.append("-" if a is None else f"{a:.6f}")
        os.write(writer, (" ".join(out) + "\n").encode())
        os._exit(0)
    os.close(writer)
    clients.run(WINDOW)
    heard = b""
    while True:
        chunk = os.read(reader, 65536)
        if not chunk:
            break
        heard += chunk
    os.close(reader)
    os.waitpid(prober, 0)
    said = heard.decode().split()
    answers = [float(a) for a in said if a != "-"]
    missed = [sum(1 for a in said if a == "-")]
    elapsed = time.monotonic() - t0
    gone = [p.returncode for p in procs if p.poll() is not None]
    if gone:
        print(f"{label:7} calls {n:5}: the server ended during the window (status {gone}); "
              f"no figures", flush=True)
        return False
    cpu = sum(cpu_seconds(p) for p in pids) - cpu0
    pss = sum(pss_kb(p) for p in pids)
    held = sum(1 for c in clients.calls if c.relaying and not c.failed and c.bad == 0 and
               c.received - c.window_from >= 0.5 * RATE * elapsed)
    moved = sum(c.received - c.window_from for c in clients.calls) / elapsed / n
    bad = sum(c.bad for c in clients.calls)
    p99 = percentile(answers, 99)
    print(f"{label:7} calls {n:5}: held {held:5} ({moved:3.0f} B/s a call back); CPU {100 * cpu / elapsed:6.1f}% of a core, "
          f"{1e6 * cpu / elapsed / n:7.1f} us/s a call; PSS {pss / 1024:7.1f} MB ({pss / n:6.1f} KB a call); "
          f"first answer p99 {'-' if p99 is None else f'{1000 * p99:.1f} ms'} "
          f"({len(answers)} new callers, {missed[0]} unanswered); bad bytes {bad}; "
          f"load average {os.getloadavg()[0]:.0f}", flush=True)
    return True


def start_echo_board(ports_file=None):
    p = subprocess.Popen([sys.executable, "-c", ECHO_BOARD] + ([ports_file] if ports_file else []),
                         stdout=subprocess.PIPE)
    line = p.stdout.readline()
    return p, int(line) if line.strip() else None


def network_file(path, n, echo_port):
    cities = (n + 64) // PER_CITY + 1
    with open(path, "w") as f:
        for i in range(cities):
            f.write(f"city B{i} outdials {PER_CITY}\n")
            f.write(f"board B{i} 5551212 127.0.0.1:{echo_port} raw lines {PER_CITY}\n")
    return cities


def pcpsim_steps(city):
    return [(f"C D/B{city}/2400,U,P\r".encode(), b"CONNECTED"), (b"ATZ\r", b"OK"), (b"\x05\r", b"*"),
            (b"D5551212\r", b"ON LINE\r\n")]


def start_pcpsim(pcpsim, args, most):
    """One pcpsim with a modem and an rfc2217 listener, and their ports; None
    when it will not start with that many calls."""
    cmd = ([pcpsim, "--speed", SPEED, "--max-calls", str(most)] + args +
           ["--listen", "modem=127.0.0.1:0", "--listen", "rfc2217=127.0.0.1:0"])
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ports = {}
    for _ in range(2):
        line = p.stdout.readline().decode().strip()
        if "=" not in line:
            break
        kind, address = line.split("=", 1)
        ports[kind] = int(address.rsplit(":", 1)[1])
    if set(ports) != {"modem", "rfc2217"}:
        stop(p)
        return None, None
    return p, ports


def stop(p):
    p.terminate()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def bench_pcpsim(pcpsim, n, echo_port, work):
    net = os.path.join(work, "network")
    cities = network_file(net, n, echo_port)
    p, ports = start_pcpsim(pcpsim, ["--network", net], n + PROBES + 64)
    if p is None:
        print(f"pcpsim  calls {n:5}: pcpsim would not start", flush=True)
        return
    procs = [p]
    try:
        print(f"pcpsim  calls {n:5}: one process, a modem and an rfc2217 listener, "
              f"{cities} cities on one network file", flush=True)
        clients = Clients()
        for i in range(n):
            rfc = i % 2 == 1
            steps = pcpsim_steps((i // 2) % cities)
            if rfc:
                steps = [(b"ATZ\r", b"OK"), (b"ATDT1\r", b"CONNECT")] + steps
            clients.add(Caller(("127.0.0.1", ports["rfc2217" if rfc else "modem"]), rfc, steps))
        clients.run(SETUP, until=lambda: all(c.relaying or c.failed for c in clients.calls))
        up = sum(1 for c in clients.calls if c.relaying and not c.failed)
        if up < n:
            print(f"pcpsim  calls {n:5}: only {up} reached the echo board within {SETUP:.0f} s", flush=True)
        clients.run(2.0)
        probes = [(("127.0.0.1", ports["modem"]), False, b"C D/B0/2400,U,P\r") if i % 2 == 0 else
                  (("127.0.0.1", ports["rfc2217"]), True, b"ATZ\r") for i in range(PROBES)]
        measure("pcpsim", n, procs, clients, probes)
        clients.close()
    finally:
        stop(p)


def free_ports(count):
    """count ports outside the ephemeral range that nothing listens on now."""
    ports = []
    for port in list(range(10000, 32700)) + list(range(61000, 65500)):
        if len(ports) >= count:
            break
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            ports.append(port)
        except OSError:
            pass
        finally:
            s.close()
    return ports


def bench_ser2net(n, work):
    # A connection a call, one for each new caller (ser2net takes one caller
    # a connection at a time), and a board a connection: ser2net takes one
    # device string for one device, used by one connection at a time.
    ports = free_ports(2 * (n + PROBES))
    if len(ports) < 2 * (n + PROBES):
        print(f"ser2net calls {n:5}: not enough free ports for a connection and a board a call", flush=True)
        return
    accepters, boards = ports[:n + PROBES], ports[n + PROBES:]
    ports_file = os.path.join(work, "boards")
    with open(ports_file, "w") as f:
        f.write(" ".join(map(str, boards)))
    echo, first = start_echo_board(ports_file)
    if first is None:
        print(f"ser2net calls {n:5}: the echo boards did not start", flush=True)
        stop(echo)
        return
    conf = os.path.join(work, "ser2net.yaml")
    with open(conf, "w") as f:
        for i, (port, board) in enumerate(zip(accepters, boards)):
            accepter = "telnet(rfc2217),tcp" if i % 2 == 1 else "tcp"
            f.write(f"connection: &c{i}\n  accepter: {accepter},127.0.0.1,{port}\n"
                    f"  connector: tcp,127.0.0.1,{board}\n")
    log = open(os.path.join(work, "ser2net.log"), "w")
    p = subprocess.Popen(["ser2net", "-n", "-c", conf, "-P", os.path.join(work, "ser2net.pid")],
                         stdout=log, stderr=log)
    try:
        deadline = time.monotonic() + SETUP
        while time.monotonic() < deadline:
            s = socket.socket()
            try:
                s.connect(("127.0.0.1", accepters[-1]))
                break
            except OSError:
                time.sleep(0.2)
            finally:
                s.close()
        clients = Clients()
        for i in range(n):
            clients.add(Caller(("127.0.0.1", accepters[i]), i % 2 == 1, []))
        clients.run(3.0)
        probes = [(("127.0.0.1", accepters[n + i]), i % 2 == 1, b"x") for i in range(PROBES)]
        if not measure("ser2net", n, [p], clients, probes):
            with open(os.path.join(work, "ser2net.log")) as f:
                print(f"ser2net calls {n:5}: it said: {f.read()[-300:]!r}", flush=True)
        clients.close()
    finally:
        stop(p)
        stop(echo)


def main():
    pcpsim = sys.argv[1]
    counts = [int(a) for a in sys.argv[2:]] or [100, 1000, 4000, 10000]
    # Each call is a few descriptors here and in each server, and the servers
    # inherit the bench's limit: it goes to what 10,000 calls need where the
    # machine lets root raise the hard limit (CAP_SYS_RESOURCE), else to the
    # hard limit, and the first line says which.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = max(200000, 4 * max(counts) + 1000)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, want))
        raised = "raised"
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        raised = f"the hard limit, which this machine does not let the bench raise to {want}"
    # The machine may be shared: the bench, the servers and the boards give
    # way to other work (both servers alike, so the figures compare).
    os.nice(10)
    print(f"file limit {resource.getrlimit(resource.RLIMIT_NOFILE)[0]} ({raised}), window {WINDOW:.0f} s, "
          f"nice 10, load average {os.getloadavg()[0]:.1f}", flush=True)
    echo, echo_port = start_echo_board()
    try:
        with tempfile.TemporaryDirectory(prefix="calls_bench.") as work:
            for n in counts:
                if ONLY in ("", "pcpsim"):
                    bench_pcpsim(pcpsim, n, echo_port, work)
                if ONLY in ("", "ser2net"):
                    bench_ser2net(n, work)
    finally:
        stop(echo)


if __name__ == "__main__":
    main()
