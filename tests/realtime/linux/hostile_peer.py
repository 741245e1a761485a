#!/usr/bin/env python3
"""A hostile network serial port for the end-to-end tests: it stands between
ringmate and pcpsim's RFC 2217 server, on 127.0.0.1 only, passes the call
through, and misbehaves as MODE says.

  hostile_peer.py UPSTREAM_PORT MODE [TRIGGER [MEGABYTES]]

Its first line on standard output is the URL to give ringmate; its events go
to standard error as "peer: TIME EVENT" (TIME from the epoch, as bash's
EPOCHREALTIME gives it). Modes:

  nop-flood        once TRIGGER has come from the server, the server is no
                   longer heard; IAC NOP goes to ringmate without end
  sub-flood        once TRIGGER has come, IAC SB COM-PORT and MEGABYTES of
                   value (default 16) go to ringmate, never ended by IAC SE
  no-modem-state   the server's NOTIFY-MODEMSTATE frames are taken out, as
                   from a server that never reports the modem lines
"""
import select
import socket
import sys
import time

IAC, SB, SE = 255, 250, 240
COM_PORT, NOTIFY_MODEMSTATE = 44, 107


def log(event):
    sys.stderr.write("peer: %.6f %s\n" % (time.time(), event))
    sys.stderr.flush()


class StripModemState:
    """Takes NOTIFY-MODEMSTATE subnegotiations out of a telnet stream,
    however it is cut, and passes everything else as it came."""

    def __init__(self):
        self.state = "data"
        self.frame = bytearray()

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == SB:
                    self.frame = bytearray([IAC, SB])
                    self.state = "sub"
                else:
                    out += bytes([IAC, b])
                    self.state = "option" if 251 <= b <= 254 else "data"
            elif self.state == "option":
                out.append(b)
                self.state = "data"
            elif self.state == "sub":
                self.frame.append(b)
                if b == IAC:
                    self.state = "sub-iac"
            else:  # sub-iac
                self.frame.append(b)
                if b == SE:
                    if bytes(self.frame[2:4]) != bytes([COM_PORT, NOTIFY_MODEMSTATE]):
                        out += self.frame
                    self.state = "data"
                else:
                    self.state = "sub"
        return bytes(out)


def main():
    upstream_port, mode = int(sys.argv[1]), sys.argv[2]
    trigger = sys.argv[3].encode() if len(sys.argv) > 3 else b""
    flood_left = int(sys.argv[4] if len(sys.argv) > 4 else 16) << 20
    if mode not in ("nop-flood", "sub-flood", "no-modem-state"):
        sys.exit("unknown mode " + mode)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("rfc2217://127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    client, _ = listener.accept()
    listener.close()
    upstream = socket.create_connection(("127.0.0.1", upstream_port))
    log("connected")
    client.setblocking(False)
    upstream.setblocking(False)

    strip = StripModemState() if mode == "no-modem-state" else None
    to_client, to_upstream = bytearray(), bytearray()
    heard = b""
    flooding = False
    nops = bytes([IAC, 241]) * 32768
    nop_at = 0
    filler = b"x" * 65536

    while True:
        want_write = []
        if to_client or (flooding and flood_left > 0):
            want_write.append(client)
        if to_upstream:
            want_write.append(upstream)
        readable, writable, _ = select.select([client, upstream], want_write, [])
        if client in readable:
            try:
                data = client.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                log("client.close")
                return
            to_upstream += data
        if upstream in readable:
            data = upstream.recv(65536)
            if not data:
                log("upstream.close")
                return
            if not flooding:
                to_client += strip.feed(data) if strip else data
                heard = (heard + data)[-(len(trigger) + 65536):]
                if trigger and mode != "no-modem-state" and trigger in heard:
                    flooding = True
                    # What came with the trigger goes first, then the flood.
                    log("flood.start")
                    if mode == "sub-flood":
                        to_client += bytes([IAC, SB, COM_PORT, 100])
        if upstream in writable:
            sent = upstream.send(to_upstream)
            del to_upstream[:sent]
        if client in writable:
            try:
                if to_client:
                    sent = client.send(to_client)
                    del to_client[:sent]
                elif mode == "nop-flood":
                    # Whatever the socket takes, the next send goes on from
                    # there, so no NOP is cut in two.
                    sent = client.send(nops[nop_at:])
                    nop_at = (nop_at + sent) % len(nops)
                else:
                    sent = client.send(filler[:flood_left])
                    flood_left -= sent
                    if flood_left == 0:
                        log("flood.end")
            except (BrokenPipeError, ConnectionResetError):
                log("client.close")
                return


if __name__ == "__main__":
    main()
