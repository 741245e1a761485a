#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox: a wait writes its echo a pass at a time,
# and what it echoed must still come out in the order it came, and before
# whatever the program writes next. The board's burst is still arriving at
# 2400 bps when a W: line ends on its time limit; the Q: line after it
# writes its message. The output from the burst's first byte on must be a
# part of the burst from its start, unbroken, then the message at once.
#   echo_order.sh CASE   (fast: cycles=max; slow: cycles=fixed 300, where
#                         a pass takes many bytes at a time)
set -u
here=$(cd "$(dirname "$0")" && pwd)
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
sim=${PCPSIM:?set PCPSIM to pcpsim}
case_name=${1:?which case}
. "$here/../../tools/dosbox.sh"

case $case_name in
fast) export DOS_CYCLES=max ;;
slow) export DOS_CYCLES="fixed 300" ;;
*) echo "no case $case_name"; exit 2 ;;
esac

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if [ -n "${DOS_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
c=$work/c
dos_prepare "$c"
cp "$com" "$c/RINGMATE.COM"

# 2,000 bytes at 2400 bps take about 8 s; the wait that sees them lasts 3.
bytes=2000
"$sim" --speed 10 --burst "$bytes" --port 0 nullmodem > "$work/sim.out" 2> "$work/sim.log" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  first=$(head -n 1 "$work/sim.out" 2>/dev/null)
  [ -n "$first" ] && { port=${first##*:}; break; }
  sleep 0.1
done
[ -n "$port" ] || { echo "pcpsim did not start"; cat "$work/sim.log"; exit 1; }

printf '%s\r\n' 1 2400 ATZ ATDT5551234 "C D/NYNYC/2400,USER,SECRET" 5551212 "W:30:Name?" "S:DOS TESTER" \
  "W:30:Password?" "S:SECRET" "W:30:Command?" "S:B" "W:3:a text the board never sends" "Q:" > "$c/ORDER.SCR"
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
message=$'\r\n  Quitting script\r\n'
out=$c/OUT.TXT
from=$(grep -abo -m 1 -F 'BURST 00001' "$out" 2>/dev/null | head -n 1 | cut -d: -f1)
if [ -z "$from" ]; then
  fail "no burst in the output"
else
  tail -c +$((from + 1)) "$out" > "$work/after"
  # Where the message begins: the last one in the output, which is the only.
  at=$(grep -abo -F 'Quitting script' "$work/after" | tail -n 1 | cut -d: -f1)
  if [ -z "$at" ]; then
    fail "no \"Quitting script\" after the burst"
  else
    echoed=$((at - 4))
    # The wait ended mid-burst: some of it was echoed, not all of it.
    if [ "$echoed" -lt 100 ] || [ "$echoed" -ge "$bytes" ]; then
      fail "$echoed bytes of the burst echoed before the message; the wait should have ended in the middle"
    fi
    cmp -s <(head -c "$echoed" "$work/after") <(head -c "$echoed" "$work/burst") ||
      fail "the $echoed bytes echoed before the message are not the burst's first $echoed, in order"
    cmp -s <(tail -c +$((echoed + 1)) "$work/after") <(printf '%s' "$message"; printf '\r\n') ||
      fail "the echo is not followed at once by \"\\r\\n  Quitting script\\r\\n\" and the end"
  fi
fi

[ "$failures" = 0 ] && { echo "ok: $case_name (${echoed:-?} bytes of the burst before the message)"; exit 0; }
echo "--- RINGMATE.COM's output:"; od -c "$out" 2>/dev/null | tail -20
echo "--- pcpsim's log:"; tail -20 "$work/sim.log"
exit 1
