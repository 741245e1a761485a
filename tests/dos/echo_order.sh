#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox: a wait writes its echo a pass at a time,
# and what it echoed must still come out whole, in the order it came, and
# before whatever is written next. The board's burst is still arriving when
# a W: line ends on its time limit; a D: line then writes a mark through the
# same standard output, and a second W: echoes the rest of the burst, the
# end mark and the board's menu, and ends on its time limit as well; the Q:
# line writes its message. From the burst's first byte on, the output must
# be exactly: the burst with the mark at one place in it, the end mark and
# the menu, then Q:'s message.
#   echo_order.sh CASE   (fast: 2400 bps at cycles=max, one byte a pass;
#                         slow: 9600 bps at cycles=fixed 200, where the
#                         main flow falls behind the line and a pass takes
#                         several bytes)
set -u
here=$(cd "$(dirname "$0")" && pwd)
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
sim=${PCPSIM:?set PCPSIM to pcpsim}
case_name=${1:?which case}
. "$here/../harness/dosbox.sh"

# The burst takes about 8 s at the line's speed; the first wait lasts 3.
case $case_name in
fast) export DOS_CYCLES=max baud=2400 bytes=2000 ;;
slow) export DOS_CYCLES="fixed 200" baud=9600 bytes=8000 ;;
*) echo "no case $case_name"; exit 2 ;;
esac

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if [ -n "${KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
c=$work/c
dos_prepare "$c"
cp "$com" "$c/RINGMATE.COM"

"$sim" --speed 10 --burst "$bytes" --port 0 nullmodem > "$work/sim.out" 2> "$work/sim.log" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  first=$(head -n 1 "$work/sim.out" 2>/dev/null)
  [ -n "$first" ] && { port=${first##*:}; break; }
  sleep 0.1
done
[ -n "$port" ] || { echo "pcpsim did not start"; cat "$work/sim.log"; exit 1; }

printf '%s\r\n' 1 "$baud" ATZ ATDT5551234 "C D/NYNYC/9600,USER,SECRET" 5551212 "W:30:Name?" "S:DOS TESTER" \
  "W:30:Password?" "S:SECRET" "W:30:Command?" "S:B" "W:3:a text the board never sends" "D:echo MARK" \
  "W:12:nor this" "Q:" > "$c/ORDER.SCR"
dos_run "$c" "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0" 240 "RINGMATE.COM ORDER.SCR > OUT.TXT" ||
  fail "DOSBox did not end in time"
rc=$(dos_rc "$c" 1)
[ "$rc" = 0 ] || fail "exit code $rc, expected 0"

# The burst as the board sends it.
awk -v bytes="$bytes" 'BEGIN {
  for (line = 1; length(out) < bytes; line++) {
    text = sprintf("BURST %05d ", line % 100000)
    while (length(text) < 62) text = text sprintf("%c", 65 + (length(text) + line) % 26)
    out = out text "\r\n"
  }
  printf "%s", substr(out, 1, bytes)
}' > "$work/burst"
mark=$'MARK\r\n'
tail_text=$'\r\nEnd of burst.\r\nMain menu: [M]essages [F]iles [G]oodbye\r\nCommand? \r\n  Quitting script\r\n\r\n'
out=$c/OUT.TXT
from=$(grep -abo -m 1 -F 'BURST 00001' "$out" 2>/dev/null | head -n 1 | cut -d: -f1)
at=""
if [ -z "$from" ]; then
  fail "no burst in the output"
else
  tail -c +$((from + 1)) "$out" > "$work/after"
  at=$(grep -abo -m 1 -F 'MARK' "$work/after" | head -n 1 | cut -d: -f1)
  if [ -z "$at" ]; then
    fail "no mark after the burst's start"
  else
    # The first wait ended in the middle of the burst.
    if [ "$at" -lt 100 ] || [ "$at" -ge "$bytes" ]; then
      fail "$at bytes of the burst came before the mark; the first wait should have ended in the middle of it"
    fi
    { head -c "$at" "$work/burst"; printf '%s' "$mark"; tail -c +$((at + 1)) "$work/burst"; printf '%s' "$tail_text"; } \
      > "$work/want"
    cmp -s "$work/after" "$work/want" ||
      fail "the output is not the burst with the mark at byte $at, the end mark, the menu and Q:'s message ($(cmp "$work/after" "$work/want" 2>&1))"
  fi
fi

[ "$failures" = 0 ] && { echo "ok: $case_name (the mark after ${at:-?} bytes of the burst)"; exit 0; }
echo "--- RINGMATE.COM's output:"; od -c "$out" 2>/dev/null | tail -20
echo "--- pcpsim's log:"; tail -20 "$work/sim.log"
exit 1
