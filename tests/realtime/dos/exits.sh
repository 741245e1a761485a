#!/usr/bin/env bash
# Every exit RINGMATE.COM can reach in DOSBox, in 50 runs with the checker
# (VECTORS.COM) after each: the serial IRQ's vector, the Ctrl-Break, Ctrl-C
# and critical-error vectors and the 8259's mask must be as they were before
# the first run, after every run, however it ended; and the machine must
# still be running at the end. The runs are dealt out over several cases, a
# DOSBox session each, each of them a mix of cheap exits and whole calls:
#   exits.sh               every case, one after another
#   exits.sh N-M-...       runs N, M, ... (0 to 49) in one DOSBox session:
#                          the cases ctest runs (exits.sh --cases lists them);
#                          exits.sh N replays run N alone
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
# A far side that runs faster than real time, so the whole calls take seconds.
far_speed=10
exit_tests=5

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


list_cases() {
  local group
  for ((group = 0; group < exit_tests; group++)); do seq -s - "$group" "$exit_tests" $((${#runs[@]} - 1)); done
}
other_case() {
  [[ $1 =~ ^[0-9]+(-[0-9]+)*$ ]] || return 2
  local i
  for i in ${1//-/ }; do [ "$i" -lt ${#runs[@]} ] || return 2; done
  one_case "$1" exit_runs ${1//-/ }
}

# Two pcpsims behind DOSBox's soft modem (one drops the carrier 3 s of its
# time after the board answers), and a port where nothing listens; the
# scripts of the runs dial them.
declare -A ports
start_far_side() {  # NAME OPTIONS...
  local name=$1
  shift
  start_server "$name" "$sim" --speed "$far_speed" "$@" modem
  first_line "$name"
  ports[$name]=${first##*:}
}

# header PORT BAUD DIAL: the six header lines.
header() { printf '%s\r\n' "$1" "$2" ATZ "$3" "C D/NYNYC/9600,USER,SECRET" 5551212; }
write_scripts() {
  start_far_side normal
  start_far_side dropping --drop-carrier 3
  # Nothing listens here: the soft modem's dial fails at once, NO CARRIER.
  local closed n p b call
  closed=$(free_port)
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
}

# exit_runs INDEX...: those runs of the list, in one DOSBox session.
exit_runs() {
  dos_setup
  write_scripts
  local commands=("VECTORS.COM > V0.TXT") rc_index=() i args code text before after got after_run before_runs
  for i in "$@"; do
    IFS='|' read -r args code text before after <<< "${runs[$i]}"
    [ -n "$before" ] && commands+=("VECTORS.COM $before")
    commands+=("RINGMATE.COM $args > O$i.TXT")
    rc_index[$i]=${#commands[@]}
    commands+=("VECTORS.COM > V$i.TXT")
    [ -n "$after" ] && commands+=("VECTORS.COM $after")
  done
  commands+=("echo the machine still runs> END.TXT")

  dos_run "$c" "modem listenport:0" 600 "${commands[@]}" || fail "DOSBox did not end in time"

  before_runs=$(head -n 1 "$c/V0.TXT" 2> /dev/null)
  [ -n "$before_runs" ] || fail "the checker did not run before the first run"
  local ran_command=0
  for i in "$@"; do
    IFS='|' read -r args code text _ _ <<< "${runs[$i]}"
    got=$(dos_rc "$c" "${rc_index[$i]}")
    [ "$got" = "$code" ] || fail "run $i (RINGMATE $args): exit code $got, expected $code"
    grep -qaF -- "$text" "$c/O$i.TXT" 2> /dev/null || fail "run $i (RINGMATE $args): no \"$text\" in its output"
    after_run=$(head -n 1 "$c/V$i.TXT" 2> /dev/null)
    [ "$after_run" = "$before_runs" ] || fail "run $i (RINGMATE $args) left \"$after_run\", not \"$before_runs\""
    [ "$args" = QUIT.SCR ] && ran_command=1
  done
  # A run of QUIT.SCR ends with its D: command and Q:.
  if [ $ran_command = 1 ]; then
    [ "$(tr -d '\r\n' < "$c/D.TXT" 2> /dev/null)" = ran ] || fail "no D: command ran"
  fi
  [ -f "$c/END.TXT" ] || fail "the machine did not get to the end of the runs"
  echo "$# runs, $failures failures"
}

run_cases "$@"
