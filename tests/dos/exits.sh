#!/usr/bin/env bash
# Every exit RINGMATE.COM can reach in DOSBox, 50 runs in one DOSBox session,
# with the checker (VECTORS.COM) after each: the serial IRQ's vector, the
# Ctrl-Break, Ctrl-C and critical-error vectors and the 8259's mask must be
# as they were before the first run, after every run, however it ended; and
# the machine must still be running at the end.
#   exits.sh   (RINGMATE_COM, VECTORS_COM and PCPSIM name the programs)
set -u
here=$(cd "$(dirname "$0")" && pwd)
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
vectors=${VECTORS_COM:?set VECTORS_COM to VECTORS.COM}
sim=${PCPSIM:?set PCPSIM to pcpsim}
. "$here/../../tools/dosbox.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if [ -n "${DOS_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
c=$work/c
dos_prepare "$c"
cp "$com" "$c/RINGMATE.COM"
cp "$vectors" "$c/VECTORS.COM"

# A far side that runs faster than real time, where pcpsim can, so the
# whole calls take seconds.
speed=()
"$sim" --help | grep -q -- '--speed' && speed=(--speed 10)

# start_sim NAME OPTIONS...: a pcpsim behind DOSBox's soft modem; its port
# in ${ports[NAME]}.
declare -A ports
start_sim() {
  local name=$1
  shift
  "$sim" "${speed[@]}" "$@" modem > "$work/$name.out" 2> "$work/$name.log" &
  pids+=($!)
  local first
  for _ in $(seq 100); do
    first=$(head -n 1 "$work/$name.out" 2>/dev/null)
    [ -n "$first" ] && { ports[$name]=${first##*:}; return 0; }
    sleep 0.1
  done
  echo "pcpsim did not start"; cat "$work/$name.log"; exit 1
}
start_sim normal
start_sim dropping --drop-carrier 3
# Nothing listens here: the soft modem's dial fails at once, NO CARRIER.
closed=$(for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; break; }
done)

# header PORT BAUD DIAL: the six header lines.
header() { printf '%s\r\n' "$1" "$2" ATZ "$3" "C D/NYNYC/9600,USER,SECRET" 5551212; }
call="ATDT127.0.0.1:${ports[normal]}"
{ header 1 9600 "$call"; printf '%s\r\n' "W:30:Name?" "S:EXITS" "W:30:Password?" "S:SECRET" \
    "W:30:Command?" "D:echo ran> D.TXT" "Q:"; } > "$c/QUIT.SCR"
{ header 1 9600 "$call"; printf '%s\r\n' "W:30:Name?"; } > "$c/NOQUIT.SCR"
{ header 1 9600 "ATDT127.0.0.1:${ports[dropping]}"
  printf '%s\r\n' "W:30:Name?" "W:10:a text the board never sends" "S:still there?" "Q:"; } > "$c/DROP.SCR"
header 1 9600 "ATDT127.0.0.1:$closed" > "$c/RETRY.SCR"
header 3 9600 "$call" > "$c/COM3.SCR"
: > "$c/EMPTY.SCR"
n=0
for p in 0 5 x ""; do n=$((n + 1)); header "$p" 9600 "$call" > "$c/PORT$n.SCR"; done
n=0
for b in 0 1201 64801 9600x; do n=$((n + 1)); header 1 "$b" "$call" > "$c/BAUD$n.SCR"; done

# The runs: ARGUMENTS|EXIT CODE|A TEXT OF THE OUTPUT|BEFORE|AFTER, where
# BEFORE and AFTER are VECTORS.COM modes run around it (not counted). The
# Esc run dials where nothing answers: the soft modem goes on with a dial
# it was given even when DTR falls before it connects, and a call it made
# then would still be up for the next run.
cheap=(
  "|1|  Usage:  Ringmate  ScriptFile.Ext  <HHMM>||"
  "NOSUCH.SCR|2|    ERROR opening Script file !||"
  "QUIT.SCR 8:30|1|  ERROR in start time, must be in HHMM format.||"
  "COM3.SCR|1|    ERROR opening COM port 3||"
  "EMPTY.SCR|1|    ERROR in port number !||"
  "RETRY.SCR|0| Dialing aborted ......|ESC|"
)
full=(
  "QUIT.SCR|0|  Quitting script||"
  "NOQUIT.SCR|0|Name?||HANGUP"
  "DROP.SCR|1|  CARRIER LOST||"
  "RETRY.SCR|1|  Could not connect, retries exhausted.||"
)
runs=()
for round in 1 2 3 4; do
  runs+=("${cheap[@]}" "PORT$round.SCR|1|    ERROR in port number !||" "BAUD$round.SCR|1|    ERROR in baud rate !||"
         "${full[$((round - 1))]}")
done
runs+=("${cheap[@]}" "PORT1.SCR|1|    ERROR in port number !||" "BAUD2.SCR|1|    ERROR in baud rate !||"
       "QUIT.SCR|0|  Quitting script||")
while [ ${#runs[@]} -lt 50 ]; do runs+=("${cheap[$(( ${#runs[@]} % ${#cheap[@]} ))]}"); done

commands=("VECTORS.COM > V0.TXT")
rc_index=()
for i in "${!runs[@]}"; do
  IFS='|' read -r args code text before after <<< "${runs[$i]}"
  [ -n "$before" ] && commands+=("VECTORS.COM $before")
  commands+=("RINGMATE.COM $args > O$i.TXT")
  rc_index+=(${#commands[@]})
  commands+=("VECTORS.COM > V$i.TXT")
  [ -n "$after" ] && commands+=("VECTORS.COM $after")
done
commands+=("echo the machine still runs> END.TXT")

dos_run "$c" "modem listenport:0" 900 "${commands[@]}" || fail "DOSBox did not end in time"

before_runs=$(head -n 1 "$c/V0.TXT" 2>/dev/null)
[ -n "$before_runs" ] || fail "the checker did not run before the first run"
for i in "${!runs[@]}"; do
  IFS='|' read -r args code text _ _ <<< "${runs[$i]}"
  got=$(dos_rc "$c" "${rc_index[$i]}")
  [ "$got" = "$code" ] || fail "run $i (RINGMATE $args): exit code $got, expected $code"
  grep -qaF -- "$text" "$c/O$i.TXT" 2>/dev/null || fail "run $i (RINGMATE $args): no \"$text\" in its output"
  after_run=$(head -n 1 "$c/V$i.TXT" 2>/dev/null)
  [ "$after_run" = "$before_runs" ] || fail "run $i (RINGMATE $args) left \"$after_run\", not \"$before_runs\""
done
[ "$(tr -d '\r\n' < "$c/D.TXT" 2>/dev/null)" = ran ] || fail "no D: command ran"
[ -f "$c/END.TXT" ] || fail "the machine did not get to the end of the runs"

echo "${#runs[@]} runs, $failures failures"
[ "$failures" = 0 ] && exit 0
echo "--- DOSBox's log:"; grep -v '^ALSA\|^MIDI' "$c/dosbox.log" | tail -20
exit 1
