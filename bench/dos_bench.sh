#!/usr/bin/env bash
# RINGMATE.COM's figures, measured in a headless DOSBox against pcpsim:
#   - the size of RINGMATE.COM;
#   - the memory it keeps while a D: command runs: DOS's free memory seen by
#     MEM before the run, against MEM run from a D: line (what MEM shows
#     missing includes the command interpreter the D: line starts);
#   - whether a 4 KiB burst at 9600 bps during a W: line arrives whole;
#   - the speed floor: for 2400, 9600, 19200 and 38400 bps, the lowest
#     fixed cycles setting of a ladder at which a 16 KiB burst during a W:
#     line arrives whole and in order.
#   bench/dos_bench.sh BUILD-FOLDER [SPEED...]
# With SPEEDs, only the floor at those speeds.
#
# Every line-speed figure goes over DOSBox's null-modem link, with pcpsim as
# the local modem and everything behind it. That link hands the UART its
# bytes at the speed the divisor sets (a 16 KiB burst takes 1.08 to 1.12
# times its ideal time); DOSBox's soft modem does not: it delivers about
# 1,030 bytes a second whatever the divisor says, so a "9600 bps" burst
# through it is really about 10.3 kbps, and a "2400 bps" one four times too
# fast.
#
# Fixed cycles stand in for slower PCs: DOSBox's normal core runs about one
# instruction a cycle, and cycles=fixed N is N of them a millisecond. The
# figures are optimistic for real hardware: DOSBox holds a byte back while
# the program is slow to take it (for 20 ms) where a real 8250 overruns after
# one character time, and it answers DOS and BIOS calls in its own native
# code.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
shift
cd "$(dirname "$0")/.."
. tests/harness/dosbox.sh
. tests/harness/burst.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The burst as the board sends it, BYTES of it, then its end mark.
expected_burst() {
  burst "$1"
  printf '\r\nEnd of burst.'
}

# call DIR BAUD BYTES CYCLES [COMMAND]: one call through pcpsim on the
# null-modem link, in a DOSBox of its own with cycles=CYCLES; the board
# sends BYTES at once at its menu while a W: line waits for the end mark.
# COMMAND, when given, is a D: line run before the burst; MEM0.TXT holds
# MEM from before the run. The echo goes to DIR/OUT.TXT.
call() {
  local dir=$1 baud=$2 bytes=$3 cycles=$4 command=${5:-} sim address="" secs
  mkdir -p "$dir"
  "$build/pcpsim" --speed 10 --burst "$bytes" --port 0 nullmodem > "$dir/sim.out" 2> "$dir/sim.log" &
  sim=$!
  for _ in $(seq 100); do
    address=$(head -n 1 "$dir/sim.out" 2>/dev/null || true)
    [ -n "$address" ] && break
    sleep 0.1
  done
  [ -n "$address" ] || { echo "pcpsim did not start" >&2; kill -TERM $sim; return 1; }
  local c=$dir/c
  dos_prepare "$c"
  cp "$build/RINGMATE.COM" "$c/"
  # The burst's own time at the line's speed, ten bits a byte, a quarter
  # more, and the time a full ring takes to drain at that speed, so a burst
  # that came whole has been echoed whole; one that lost bytes may have lost
  # its end mark too, and the wait runs to its limit.
  secs=$(((bytes * 125 / 10 + 4095 * 10) / baud + 10))
  {
    printf '%s\r\n' 1 "$baud" ATZ ATDT5551234 "C D/NYNYC/9600,USER,SECRET" 5551212 \
      "W:30:Name?" "S:BENCH" "W:30:Password?" "S:SECRET" "W:30:Command?"
    [ -n "$command" ] && printf '%s\r\n' "D:$command"
    printf '%s\r\n' "S:B" "W:$secs:End of burst." "Q:"
  } > "$c/BENCH.SCR"
  DOS_CYCLES=$cycles dos_run "$c" "nullmodem server:127.0.0.1 port:${address##*:} usedtr:1 transparent:0" $((secs + 200)) \
    "MEM > MEM0.TXT" "RINGMATE.COM BENCH.SCR > OUT.TXT"
  kill -TERM $sim 2>/dev/null
  wait $sim 2>/dev/null
  return 0
}

# verdict DIR BYTES: "whole", or "lost N (from byte M)": N the bytes the echo
# of the burst and its end mark lacks when the wait is over, M the first
# (from 1) that differs.
verdict() {
  local out=$1/c/OUT.TXT want=$1/want at
  expected_burst "$2" > "$want"
  at=$(grep -aob -m 1 'BURST 00001' "$out" 2>/dev/null | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || { echo "not seen"; return; }
  tail -c +$((at + 1)) "$out" > "$1/echo"
  if cmp -s <(head -c "$(stat -c %s "$want")" "$1/echo") "$want"; then
    echo whole
    return
  fi
  # The echo of the burst ends at its end mark, or at the end of the output.
  local got first
  got=$(grep -aob -m 1 'End of burst\.' "$1/echo" | head -n 1 | cut -d: -f1)
  got=${got:-$(stat -c %s "$1/echo")}
  [ -n "$(grep -aob -m 1 'End of burst\.' "$1/echo")" ] && got=$((got + 13))
  first=$(cmp "$1/echo" "$want" 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  echo "lost $(($(stat -c %s "$want") - got)) (from byte ${first:-?})"
}

# The floor at one speed: the lowest setting of the ladder at which the burst
# arrives whole, found by halving (more cycles never lose more). Each run's
# verdict on a line of its own, "CYCLES VERDICT".
ladder=(50 75 100 150 200 250 300 350 400 500 600 700 800 1000 1200 1600 2000 3000 4000)
floor() {
  local baud=$1 low=0 high=$((${#ladder[@]} - 1)) middle verdict
  # The bottom first, then the top: a speed that is whole at the bottom needs
  # no more runs, one that is never whole has no floor on the ladder.
  verdict=$(run_at "$baud" "$low")
  echo "${ladder[$low]} $verdict"
  [ "$verdict" = whole ] && { echo "floor ${ladder[$low]}"; return; }
  verdict=$(run_at "$baud" "$high")
  echo "${ladder[$high]} $verdict"
  [ "$verdict" = whole ] || return
  # Whole at high, not whole at low.
  while [ $((high - low)) -gt 1 ]; do
    middle=$(((low + high) / 2))
    verdict=$(run_at "$baud" "$middle")
    echo "${ladder[$middle]} $verdict"
    if [ "$verdict" = whole ]; then high=$middle; else low=$middle; fi
  done
  echo "floor ${ladder[$high]}"
}
run_at() {
  local dir=$work/floor-$1-${ladder[$2]}
  call "$dir" "$1" 16384 "fixed ${ladder[$2]}" >/dev/null 2>&1
  verdict "$dir" 16384
}

speeds=("$@")
if [ ${#speeds[@]} = 0 ]; then
  speeds=(2400 9600 19200 38400)
  call "$work/main" 9600 4096 max "MEM > MEM1.TXT" > /dev/null 2>&1
  c=$work/main/c
  size=$(stat -c %s "$build/RINGMATE.COM")
  echo "RINGMATE.COM: $size bytes ($(( (size + 1023) / 1024 )) KiB)"
  # DOSBox's MEM: "  NNNK of NNNK conventional memory free" (or in bytes).
  free_of() { tr -d '\r' < "$1" | grep -i 'conventional' | head -n 1; }
  echo "MEM before the run: $(free_of "$c/MEM0.TXT")"
  echo "MEM during a D: line: $(free_of "$c/MEM1.TXT")"
  number() { free_of "$1" | grep -o '[0-9]*' | head -n 1; }
  before=$(number "$c/MEM0.TXT") during=$(number "$c/MEM1.TXT")
  [ -n "$before" ] && [ -n "$during" ] && echo "kept while the command runs: $((before - during)) K"
  echo "4 KiB burst at 9600 bps during a wait (cycles=max): $(verdict "$work/main" 4096), exit code $(dos_rc "$c" 2)"
fi

# The speeds side by side, a DOSBox each: DOSBox keeps emulated time with the
# wall clock, and a few thousand cycles a millisecond are far below what the
# host can sustain.
for baud in "${speeds[@]}"; do
  floor "$baud" > "$work/floor-$baud.txt" &
done
wait
for baud in "${speeds[@]}"; do
  runs=$(grep -v '^floor' "$work/floor-$baud.txt" | sort -n | sed 's/^\([0-9]*\) \(.*\)/\1: \2/' | paste -sd ';' |
         sed 's/;/; /g')
  floor=$(sed -n 's/^floor //p' "$work/floor-$baud.txt")
  if [ -n "$floor" ]; then
    echo "16 KiB burst at $baud bps: whole from cycles=fixed $floor ($runs)"
  else
    echo "16 KiB burst at $baud bps: not whole even at cycles=fixed ${ladder[-1]} ($runs)"
  fi
done
