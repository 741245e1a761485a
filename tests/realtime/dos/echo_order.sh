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
#   echo_order.sh [CASE...]   (fast: 2400 bps at cycles=max, one byte a pass;
#                              slow: 9600 bps at cycles=fixed 200, where the
#                              main flow falls behind the line and a pass
#                              takes several bytes)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

# The burst takes about 8 s at the line's speed; the first wait lasts 3.
case_fast() { echo_order max 2400 2000; }
case_slow() { echo_order "fixed 200" 9600 8000; }

# echo_order CYCLES BAUD BYTES: the run at that DOSBox speed and line speed,
# with a burst of BYTES.
echo_order() {
  export DOS_CYCLES=$1
  local baud=$2 bytes=$3
  dos_setup
  # pcpsim at ten times real time, not the usual speed: the burst must still
  # be arriving when the first wait ends.
  start_sim --speed 10 --burst "$bytes" --port 0 nullmodem

  printf '%s\r\n' 1 "$baud" ATZ ATDT5551234 "C D/NYNYC/9600,USER,SECRET" 5551212 "W:30:Name?" "S:DOS TESTER" \
    "W:30:Password?" "S:SECRET" "W:30:Command?" "S:B" "W:3:a text the board never sends" "D:echo MARK" \
    "W:12:nor this" "Q:" > "$c/ORDER.SCR"
  dos_run "$c" "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0" 240 "RINGMATE.COM ORDER.SCR > OUT.TXT" ||
    fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 1)
  expect_rc 0

  burst "$bytes" > "$work/burst"
  local mark=$'MARK\r\n'
  local tail_text=$'\r\nEnd of burst.\r\nMain menu: [M]essages [F]iles [G]oodbye\r\nCommand? \r\n  Quitting script\r\n\r\n'
  local from at=""
  from=$(grep -abo -m 1 -F 'BURST 00001' "$out" 2> /dev/null | head -n 1 | cut -d: -f1)
  if [ -z "$from" ]; then
    fail "no burst in the output"
    return
  fi
  tail -c +$((from + 1)) "$out" > "$work/after"
  at=$(grep -abo -m 1 -F 'MARK' "$work/after" | head -n 1 | cut -d: -f1)
  if [ -z "$at" ]; then
    fail "no mark after the burst's start"
    return
  fi
  # The first wait ended in the middle of the burst.
  if [ "$at" -lt 100 ] || [ "$at" -ge "$bytes" ]; then
    fail "$at bytes of the burst came before the mark; the first wait should have ended in the middle of it"
  fi
  { head -c "$at" "$work/burst"; printf '%s' "$mark"; tail -c +$((at + 1)) "$work/burst"; printf '%s' "$tail_text"; } \
    > "$work/want"
  cmp -s "$work/after" "$work/want" ||
    fail "the output is not the burst with the mark at byte $at, the end mark, the menu and Q:'s message ($(cmp "$work/after" "$work/want" 2>&1))"
  echo "the mark after $at bytes of the burst"
}

run_cases "$@"
