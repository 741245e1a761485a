#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/.

Each seed is a small input in the target's own format (see the comment at the
top of each target), chosen to start the fuzzer where the program's paths
begin: a whole call that reaches the script, the retry loops, the header's
errors, the waits' edge cases, the driver's register sequences. Run it again
after changing a format; the files it writes are committed.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- fuzz_parse_integer: the text itself ----------------------------------------

for name, text in [
    ("empty", b""),
    ("leading-blank", b" 2400"),
    ("trailing-blank", b"2400 "),
    ("signs", b"+12"),
    ("hex", b"$4B0"),
    ("decimal-limit", b"2147483648"),
    ("hex-lowest", b"-$80000000"),
    ("hex-leading-zeros", b"$000000001"),
]:
    write("fuzz_parse_integer", name, text)

# ---- fuzz_wait_for_any ------------------------------------------------------------

LOCAL = b"TONE;BUSY;NO CARRIER;CONNECT;RING;VOICE"
CITY = b"BUSY;OPERAT;CONNECT"
REMOTE = b"DIAL TONE;BUSY;ANSWER TONE;FAILED;INVALID COMMAND"


def wait_seed(one_text=False, abort=True, echo=True, timed=False, seconds=2, midnight=False, text=b"", keys=(),
              stream=b"", chunks=()):
    flags = (1 if one_text else 0) | (2 if abort else 0) | (4 if echo else 0) | (8 if timed else 0) | (seconds << 4)
    out = bytes([flags, len(text) & 0xFF, (len(text) >> 8) | (0x80 if midnight else 0)]) + text
    out += bytes([len(keys)])
    for char, scan, when in keys:
        out += bytes([char, scan, when])
    if timed:
        for gap, data in chunks:
            out += bytes([gap, len(data)]) + data
    else:
        out += stream
    return out


write("fuzz_wait_for_any", "connect-in-ring", wait_seed(text=LOCAL, stream=b"\r\nCONNECT 2400\r\n"))
write("fuzz_wait_for_any", "later-entry-wins", wait_seed(text=b"TONE;DIAL TONE", stream=b"DIAL TONE\r\n"))
write("fuzz_wait_for_any", "empty-entries-twelve",
      wait_seed(text=b";a;;b;c;d;e;f;g;h;i;j;k", stream=b"\r\n\x00\xffk\rj"))
write("fuzz_wait_for_any", "long-line",
      wait_seed(one_text=True, text=b"BUSY", stream=b"." * 300 + b"BUSY\r\n" + b"x" * 251 + b"BUSY"))
write("fuzz_wait_for_any", "timed-esc",
      wait_seed(timed=True, seconds=3, text=REMOTE, keys=[(ord("a"), 0x1E, 0), (27, 1, 20)],
                chunks=[(0, b"DIALING...\r\n"), (30, b"RINGING\r\n"), (40, b"ANSWER TONE\r\n")]))
write("fuzz_wait_for_any", "timed-out-at-midnight",
      wait_seed(timed=True, seconds=1, midnight=True, text=CITY, chunks=[(5, b"NOT OPER"), (90, b"ATING\r\n")]))
write("fuzz_wait_for_any", "keys-before-no-abort",
      wait_seed(abort=False, echo=False, text=b"G", keys=[(27, 1, 0), (0, 0x3B, 0)], stream=b"ABCDEFG"))

# ---- fuzz_whole_run ---------------------------------------------------------------

SEP = b"\n%%\n"


def header(port=b"1", baud=b"2400"):
    return b"\r\n".join([port, baud, b"ATZ", b"ATDT5551234", b"C D/NYNYC/2400,USER,SECRET", b"5551212"]) + b"\r\n"


def d(ms):
    """The delay number whose square times 20 ms is nearest ms."""
    n = round((ms / 20) ** 0.5)
    return min(n, 31) << 3


def after_cr(data, ms=100):
    return bytes([0 | d(ms), len(data)]) + data


def reply(data, ms=100):
    return bytes([1 | d(ms), len(data)]) + data


def inputs(cts=True, dsr=True, ri=False, dcd=True, ms=100):
    return bytes([2 | d(ms), (1 if cts else 0) | (2 if dsr else 0) | (4 if ri else 0) | (8 if dcd else 0)])


def key(code, ms=100):
    return bytes([3 | d(ms), code])


def brk(ms=100):
    return bytes([4 | d(ms)])


def echo(ms=0):
    return bytes([5 | d(ms)])


# The dialogue up to the remote system's answer, one reply for each CR the
# program sends: init, dial, the login's CR, D1, the connect command, ATZ,
# Ctrl-E, the dial command.
CALL = (after_cr(b"\r\nOK\r\n") + after_cr(b"\r\nCONNECT 2400\r\n") + after_cr(b"\r\nTERMINAL=") +
        after_cr(b"\r\n@") + after_cr(b"\r\nNYNYC CONNECTED\r\n") + after_cr(b"\r\nOK\r\n") +
        after_cr(b"*") + after_cr(b"\r\nANSWER TONE\r\n"))


def run_seed(script, args=b"CALL.SCR", setup=b"\x04\x00\x00\x02\x00\x05", records=b""):
    return script + SEP + args + SEP + setup + SEP + records


write("fuzz_whole_run", "whole-call",
      run_seed(header() + b"S:hello\r\nW:5:login:\r\nS:GUEST\r\nw:$A:Bye\r\nD:dir\r\nH:\r\nQ:\r\n",
               records=CALL + after_cr(b"\r\nlogin: ") + after_cr(b"\r\nBye\r\n") + inputs(dcd=False, ms=3000)))
write("fuzz_whole_run", "busy-then-connect-start-time",
      run_seed(header() + b"W:2:\r\nS:x\r\n", args=b"CALL.SCR 0830",
               setup=b"\x04\x00\x03\x00\x00\x0a",
               records=after_cr(b"OK\r\n") + after_cr(b"BUSY\r\n") + after_cr(b"OK\r\n") + after_cr(b"RING\r\n") +
               reply(b"CONNECT\r\n", 3000) + after_cr(b"TERMINAL=") + after_cr(b"@") + after_cr(b"BUSY\r\n") +
               after_cr(b"NOT OPERATING\r\n") + after_cr(b"CONNECT\r\n") + after_cr(b"OK") + after_cr(b"*") +
               after_cr(b"BUSY\r\n") + after_cr(b"INVALID COMMAND\r\n") + after_cr(b"ANSWER TONE\r\n")))
write("fuzz_whole_run", "outdial-cycles-and-esc",
      run_seed(header(b" 2", b"$960"),
               records=after_cr(b"OK") + after_cr(b"CONNECT") + after_cr(b"TERMINAL=") + after_cr(b"@") +
               after_cr(b"CONNECT") + after_cr(b"\r\n") + after_cr(b"IDLE\r\n") + after_cr(b"OK\r\n") +
               after_cr(b"\r\n*") + after_cr(b"DIAL TONE\r\n") + after_cr(b"@") + after_cr(b"DISC") +
               after_cr(b"CONNECT") + after_cr(b"OK") + after_cr(b"*") + key(27, 2000) + after_cr(b"FAILED") +
               key(27, 500)))
write("fuzz_whole_run", "carrier-lost-in-script",
      run_seed(header(b"1", b"9600") + b"s:one\r\n" + b"S:" + b"x" * 300 + b"\r\nW:3:never\r\nD:" + b"c" * 140 +
               b"\r\n\x1aS:after the end\r\n",
               setup=b"\x25\x10\x20\x04\x00\x01",
               records=CALL + echo() + inputs(cts=False, ms=500) + inputs(dcd=False, ms=2500) + brk(4000)))
write("fuzz_whole_run", "header-errors", run_seed(b"3\r\n2400\r\n", records=b""))
# The modem on COM2, which the BIOS table knows; on COM4 with a UART at every address.
write("fuzz_whole_run", "modem-on-com2",
      run_seed(header(b"2", b"1200") + b"S:hi\r\nQ:\r\n", setup=b"\x04\x00\x00\x00\x00\x05\x11", records=CALL))
write("fuzz_whole_run", "modem-on-com4-all-uarts",
      run_seed(header(b"4", b"57600") + b"W:1:x\r\nH:\r\nS:\r\n", setup=b"\x24\x00\x00\x00\x00\x05\x07",
               records=CALL + after_cr(b"x")))
write("fuzz_whole_run", "bad-baud-lf-lines", run_seed(b"1\n2400\n", args=b"CALL.SCR 8:30"))
write("fuzz_whole_run", "usage", run_seed(header(), args=b""))
write("fuzz_whole_run", "ctrl-c-during-dial",
      run_seed(header() + b"S:x\r\n", records=after_cr(b"OK") + key(3, 1000) + after_cr(b"NO CARRIER")))

# ---- fuzz_pcmodel: operations -----------------------------------------------------

COM1 = 0  # register offsets 0-7 are picks 0-7; COM2 8-15; COM3 16-23


def op_in(pick):
    return bytes([0, pick])


def op_out(pick, value):
    return bytes([1, pick, value])


def op_word(pick, word):
    return bytes([2, pick, word & 0xFF, word >> 8])


def op_receive(unit, byte):
    return bytes([3, unit, byte])


def op_inputs(unit, bits):
    return bytes([4, unit, bits])


def op_service():
    return bytes([5])


def op_if(on):
    return bytes([6, 1 if on else 0])


def op_vector(vector_bits):
    return bytes([11, vector_bits])


def open_port(base_pick, irq_bit):
    """The driver's OpenPort sequence at one UART, as operations."""
    s = op_in(base_pick + 2)                                   # presence test: IIR
    s += op_if(False) + op_in(base_pick + 3) + op_out(base_pick + 3, 0x83)
    s += op_word(base_pick + 0, 48) + op_in(base_pick + 3) + op_out(base_pick + 3, 0x03) + op_if(True)
    s += op_if(False) + op_out(base_pick + 3, 0x03) + op_if(True)
    s += op_if(False) + op_in(base_pick + 5) + op_in(base_pick + 0)
    s += op_in(25) + op_out(25, 0xB8 & ~irq_bit)              # unmask at the 8259
    s += op_out(base_pick + 1, 0x01) + op_in(base_pick + 4) + op_out(base_pick + 4, 0x0B) + op_if(True)
    return s


# A handler of ours on IRQ 4's vector that reads IIR and RBR and ends the interrupt.
rx = op_vector(0x80 | 4) + open_port(COM1, 0x10)
rx += op_receive(0, ord("A")) + op_service() + bytes([0x43])
rx += op_receive(0, ord("B")) + op_receive(0, ord("C")) + op_in(5) + op_in(0)
write("fuzz_pcmodel", "driver-open-and-receive", rx)

both = op_vector(0x80 | 4) + op_vector(0x80 | 3) + open_port(COM1, 0x10) + open_port(8, 0x08)
both += op_receive(1, 0x55) + op_receive(0, 0xAA) + op_service() + bytes([0x63, 0x43])
both += op_inputs(1, 0x0F) + op_out(9, 0x0F) + op_service() + bytes([0x49]) + op_inputs(1, 0x0B)
write("fuzz_pcmodel", "two-ports-nested", both)

fifo = op_out(18, 0x01) + op_in(18) + op_out(19, 0x80) + op_word(16, 0x0180) + op_in(16) + op_in(17)
fifo += op_out(19, 0x03) + op_out(17, 0x02) + op_in(18) + op_in(18) + op_out(16, 0x41)
fifo += op_out(16, 0x42) + op_in(21) + bytes([10, 2, 3])
write("fuzz_pcmodel", "fifo-latch-thre", fifo)

pic = op_out(24, 0x11) + op_out(25, 0x50) + op_out(25, 0x04) + op_out(25, 0x01) + op_out(25, 0x00)
pic += bytes([7, 0x80 | 1, 7, 0x80 | 0]) + op_vector(0xC0 | 1) + op_service() + bytes([0x40])
pic += op_out(24, 0x0B) + op_in(24) + bytes([8]) + op_out(24, 0x61) + bytes([12, 0xC1, 0x00])
write("fuzz_pcmodel", "pic-init-and-eoi", pic)
