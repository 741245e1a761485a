#!/usr/bin/python3
"""How many password checks a second one address gets out of pcpsim.

   login_probe_bench.py PCPSIM [SECONDS]

pcpsim serves a network file with one account (alice, a sha512crypt
hash of the method's default cost, made by crypt(3) through ctypes, so the
figures show the race rather than the hash) on 127.0.0.1 only, in real
time. From one address, 127.0.0.9, 64 connections at once each send three
guesses in one go and then an empty line, and connect again whenever
pcpsim closes or refuses them: the pipelined probe, two ways. "quick" waits
1 s for the prompt an empty line gets once a guess was right, then hangs
up; "patient" waits for each answer and sends the next three guesses.
A second caller, from 127.0.0.1, logs in right once every 2 seconds.

Over the window (60 s unless given) the bench counts the checks pcpsim
decided (its log's "login refused" and "login granted" lines) and gives
them a second, over the whole window and over its second half (the
address slowed by then), with how many of the member's logins got in.
Nothing is asserted; the figures go into bench/RESULTS.md by hand.
"""
import ctypes
import ctypes.util
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

FLOOD = 64
ATTACKER = "127.0.0.9"
MEMBER = "127.0.0.1"


def connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(40)
    s.connect(("127.0.0.1", port))
    return s


def prober(port, stop, quick):
    n = 0
    while not stop.is_set():
        try:
            s = connect(port, ATTACKER)
        except OSError:
            time.sleep(0.05)
            continue
        try:
            while not stop.is_set():
                burst = b"".join(b"C D/NYNYC/2400,alice,g%d\r" % (n + i) for i in range(3))
                n += 3
                s.sendall(burst + b"\r")
                if quick:
                    s.settimeout(1)
                    try:
                        s.recv(4096)
                    except socket.timeout:
                        pass
                    break
                got = b""
                while b"\r\n" not in got[-80:] or not re.search(rb"DENIED|CONNECTED|@|TIME|TOO MANY", got):
                    more = s.recv(4096)
                    if not more:
                        raise OSError("closed")
                    got += more
        except OSError:
            pass
        finally:
            s.close()


def member(port, stop, results):
    while not stop.is_set():
        start = time.monotonic()
        ok = False
        try:
            s = connect(port, MEMBER)
            s.sendall(b"C D/NYNYC/2400,alice,sesame\r")
            got = b""
            while b"CONNECTED" not in got:
                more = s.recv(4096)
                if not more:
                    break
                got += more
            ok = b"CONNECTED" in got
            s.close()
        except OSError:
            pass
        results.append(ok)
        time.sleep(max(0, 2 - (time.monotonic() - start)))


def main():
    pcpsim = sys.argv[1]
    window = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    for quick in (True, False):
        print("quick" if quick else "patient")
        probe(pcpsim, window, quick)


def probe(pcpsim, window, quick):
    libcrypt = ctypes.CDLL(ctypes.util.find_library("crypt"))
    libcrypt.crypt.restype = ctypes.c_char_p
    hashed = libcrypt.crypt(b"sesame", b"$6$probebench$")
    folder = tempfile.mkdtemp()
    net = os.path.join(folder, "network")
    with open(net, "wb") as f:
        f.write(b"city NYNYC outdials 200\naccount alice " + hashed + b" calls 200\n")
    log = open(os.path.join(folder, "log"), "w+b")
    sim = subprocess.Popen([pcpsim, "--network", net, "--max-calls", "64", "modem"], stdout=subprocess.PIPE,
                           stderr=log)
    port = int(sim.stdout.readline().decode().strip().rsplit(":", 1)[1])
    stop = threading.Event()
    logins = []
    threads = [threading.Thread(target=prober, args=(port, stop, quick)) for _ in range(FLOOD)]
    threads.append(threading.Thread(target=member, args=(port, stop, logins)))
    for t in threads:
        t.start()
    time.sleep(window)
    stop.set()
    for t in threads:
        t.join(timeout=60)
    sim.terminate()
    sim.wait(timeout=120)
    log.seek(0)
    stamps = []
    first = None
    probing = set()  # the calls from the probing address
    for text in log.read().decode(errors="replace").splitlines():
        m = re.match(r"pcpsim: (\d+\.\d+) (?:call (\d+): )?(.*)", text)
        if not m:
            continue
        t = float(m.group(1))
        if first is None:
            first = t
        what = m.group(3)
        if m.group(2) and ", peer " + ATTACKER + ":" in what:
            probing.add(m.group(2))
        if m.group(2) in probing and (what.startswith("login refused") or what.startswith("login granted")):
            stamps.append(t - first)
    half = [t for t in stamps if t >= window / 2]
    print("checks %d in %.0f s: %.2f a second; second half %.2f a second" %
          (len(stamps), window, len(stamps) / window, len(half) / (window / 2)))
    print("member logins %d of %d got in" % (sum(logins), len(logins)))


if __name__ == "__main__":
    main()
