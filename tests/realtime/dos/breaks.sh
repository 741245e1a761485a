#!/usr/bin/env bash
# Ctrl-Break at seeded moments of whole calls: RINGMATE.COM in one headless
# DOSBox, one run per seed, each under the checker (VECTORS.COM BREAK), which
# strikes Ctrl-Break from the timer tick as the BIOS keyboard handler would,
# at a tick the seed picks within the call (about 26 s: the dial stages, the
# script's waits, a D: command, and a little past the end). The far side is
# pcpsim behind DOSBox's soft modem, ten times faster than real time: the
# ticks are spread over a call at that speed.
#
#   breaks.sh              seeds 1 to 20, dealt out over several cases
#   breaks.sh A-B-...      seeds A, B, ... in one DOSBox: the cases ctest
#                          runs (breaks.sh --cases lists them); breaks.sh
#                          SEED replays a failing seed alone
#   KEEP=1 breaks.sh ...   keeps the folder (each run's output, KEYS.TXT,
#                          pcpsim's log) and prints its path
#
# Every run ends with exit code 0, through the break exit (one message, the
# last thing written) when the break met the program's own handler, or
# through the script's Q: line when it came during the D: command (the
# system's handler is in place then) or after the run; a break that finds
# the system's handler at any other moment is a failure. After each run the
# vectors and the 8259's mask are as they were before the first, and the
# call is down.
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
far_speed=10
break_runs=20 break_tests=5

# The seeds dealt out in turn over the cases, a DOSBox session each.
list_cases() {
  local group
  for ((group = 1; group <= break_tests; group++)); do seq -s - "$group" "$break_tests" "$break_runs"; done
}
other_case() {
  [[ $1 =~ ^[0-9]+(-[0-9]+)*$ ]] || return 2
  one_case "$1" break_runs ${1//-/ }
}

# The tick of a seed, 0 to 499 (27 s): the seed's bits mixed by a hash.
tick_of() {
  local x=$(( ($1 * 2654435761) & 0xFFFFFFFF ))
  x=$(( x ^ (x >> 16) ))
  x=$(( (x * 0x45d9f3b) & 0xFFFFFFFF ))
  echo $(( (x ^ (x >> 16)) % 500 ))
}

# break_runs SEED...: a run for each seed, in one DOSBox session.
break_runs() {
  local seeds=("$@") i seed what out got met breaks quits after msr message before commands rc_index
  dos_setup
  start_sim modem
  printf '%s\r\n' 1 9600 ATZ "ATDT127.0.0.1:$port" "C D/NYNYC/9600,USER,SECRET" 5551212 \
    "W:30:Name?" "S:SEEDED" "W:30:Password?" "D:VECTORS.COM WAIT 36" "S:SECRET" "W:30:Command?" "Q:" > "$c/SEED.SCR"

  commands=("VECTORS.COM > V0.TXT")
  rc_index=()
  for i in "${!seeds[@]}"; do
    commands+=("VECTORS.COM BREAK $(tick_of "${seeds[$i]}") RINGMATE.COM SEED.SCR > O$i.TXT")
    rc_index+=(${#commands[@]})
    commands+=("if exist KEYS.TXT ren KEYS.TXT K$i.TXT" "VECTORS.COM > V$i.TXT")
  done
  commands+=("echo the machine still runs> END.TXT")
  dos_run "$c" "modem listenport:0" 600 "${commands[@]}" || fail "DOSBox did not end in time"
  message="  Control Break pressed, aborting...."
  before=$(head -n 1 "$c/V0.TXT" 2>/dev/null)
  [ -n "$before" ] || fail "the checker did not run before the first run"
  for i in "${!seeds[@]}"; do
    seed=${seeds[$i]}
    what="seed $seed (tick $(tick_of "$seed"))"
    out=$c/O$i.TXT
    [ -f "$out" ] || { fail "$what: no output"; continue; }
    got=$(dos_rc "$c" "${rc_index[$i]}")
    [ "$got" = 0 ] || fail "$what: exit code $got, expected 0"
    met=$(tr -d '\r' < "$c/K$i.TXT" 2>/dev/null | cut -d' ' -f2)
    breaks=$(grep -aoF -- "$message" "$out" | wc -l)
    quits=$(grep -aoF -- "  Quitting script" "$out" | wc -l)
    case $met in
    PROGRAM)
      # The break exit, once, and nothing written after it.
      [ "$breaks" = 1 ] && [ "$quits" = 0 ] || fail "$what: $breaks break and $quits quit messages, expected 1 and 0"
      [ "$(tail -c 6 "$out" | od -An -c)" = "$(printf '....\r\n\n\r\n' | tail -c 6 | od -An -c)" ] ||
        fail "$what: the break message is not the end of the output"
      ;;
    COMMAND | NONE | SYSTEM)
      # During the D: command, or after the run: the script runs to its end.
      # Before the program has put in its handler only at the very start.
      [ "$met" = SYSTEM ] && [ "$(tick_of "$seed")" -gt 1 ] && fail "$what: the break found the system's handler"
      [ "$breaks" = 0 ] && [ "$quits" = 1 ] || fail "$what: $breaks break and $quits quit messages, expected 0 and 1"
      ;;
    *) fail "$what: the checker says the break met \"$met\"" ;;
    esac
    after=$(head -n 1 "$c/V$i.TXT" 2>/dev/null)
    [ "$after" = "$before" ] || fail "$what left \"$after\", not \"$before\""
    msr=$(sed -n 's/^MSR=\([0-9A-F]*\).*/\1/p' "$c/V$i.TXT" 2>/dev/null | tr -d '\r')
    [ -n "$msr" ] && [ $((16#$msr & 0x80)) -eq 0 ] || fail "$what: the call was still up after the run (MSR=$msr)"
    echo "$what: ${met:-?}, exit $got"
  done
  [ -f "$c/END.TXT" ] || fail "the machine did not get to the end of the runs"
  echo "${#seeds[@]} runs, $failures failures"
}

run_cases "$@"
