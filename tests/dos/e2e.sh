#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox, against pcpsim in real time: behind
# DOSBox's own soft modem (pcpsim is the network; the soft modem dials it
# over TCP) and over DOSBox's null-modem link (pcpsim is the local modem
# too). One case per run, so ctest can run them side by side:
#   e2e.sh CASE   (modem-call, modem-carrier-lost, modem-no-quit,
#                  null-busy, header-error, no-script, ctrl-c)
set -u
here=$(cd "$(dirname "$0")" && pwd)
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
vectors=${VECTORS_COM:?set VECTORS_COM to VECTORS.COM}
sim=${PCPSIM:-}
case_name=${1:?which case}
. "$here/../../tools/dosbox.sh"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if [ -n "${DOS_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0
c=$work/c
dos_prepare "$c"
cp "$com" "$c/RINGMATE.COM"
cp "$vectors" "$c/VECTORS.COM"

fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- RINGMATE.COM's output:"; od -c "$c/OUT.TXT" 2>/dev/null | tail -16
  echo "--- DOSBox's log:"; grep -v '^ALSA\|^MIDI' "$c/dosbox.log" 2>/dev/null | tail -20
  echo "--- pcpsim's log:"; tail -40 "$work/sim.log" 2>/dev/null
}

# start_sim OPTIONS... MODE: pcpsim in the background, listening on
# 127.0.0.1; its port in $port.
start_sim() {
  "$sim" "$@" --port 0 > "$work/sim.out" 2> "$work/sim.log" &
  sim_pid=$!
  local first
  for _ in $(seq 100); do
    first=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [ -n "$first" ] && { port=${first##*:}; return 0; }
    sleep 0.1
  done
  echo "pcpsim did not start"; cat "$work/sim.log"; exit 1
}

# A script of this folder, with the port pcpsim listens on written in.
script() { sed "s/@PORT@/${port:-0}/" "$here/$1" > "$c/$1"; }

# run SERIAL1 SCRIPT: the checker, RINGMATE.COM on SCRIPT, the checker
# again; the exit code in $rc, the checker's lines in V1.TXT and V2.TXT.
run() {
  dos_run "$c" "$1" 240 "VECTORS.COM > V1.TXT" "RINGMATE.COM $2 > OUT.TXT" "VECTORS.COM > V2.TXT" \
    || fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 2)
}

events() { sed -n 's/^pcpsim: [0-9.]* //p' "$work/sim.log"; }
events_after() { events | sed -n "/^$1\$/,\$p" | tail -n +2; }
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_out() { grep -qaF -- "$1" "$c/OUT.TXT" 2>/dev/null || fail "no \"$1\" in the output"; }
expect_event() { events | grep -qxF -- "$1" || fail "pcpsim saw no $1"; }
# Every exit gives back the serial IRQ's vector, masks the IRQ again and
# puts back the system's Ctrl-Break, Ctrl-C and critical-error vectors.
expect_vectors_kept() {
  [ -s "$c/V1.TXT" ] || { fail "the checker did not run"; return; }
  [ "$(head -n 1 "$c/V1.TXT")" = "$(head -n 1 "$c/V2.TXT" 2>/dev/null)" ] ||
    fail "vectors or mask changed: $(head -n 1 "$c/V1.TXT") / $(head -n 1 "$c/V2.TXT" 2>/dev/null)"
}
# COM1's carrier after the run, from the checker's second line.
carrier_after() {
  local msr
  msr=$(sed -n 's/^MSR=\([0-9A-F]*\).*/\1/p' "$c/V2.TXT" | tr -d '\r')
  [ -n "$msr" ] && [ $((16#$msr & 0x80)) -ne 0 ] && echo up || echo down
}

modem="modem listenport:0"
case $case_name in
modem-call)
  start_sim modem
  script CALL.SCR
  run "$modem" CALL.SCR
  expect_rc 0
  expect_out "CONNECT 57600"
  expect_out "Welcome to the Ringmate Test BBS"
  expect_out "No new messages."
  expect_out "  Quitting script"
  [ "$(tr -d '\r\n' < "$c/MARK.TXT" 2>/dev/null)" = "the command ran" ] || fail "the D: command wrote no MARK.TXT"
  expect_event board.answered
  [ "$(carrier_after)" = down ] || fail "the call was still up after Q:"
  expect_vectors_kept
  ;;
modem-carrier-lost)
  # pcpsim hangs up during the wait; the soft modem drops carrier, and the
  # carrier test after the wait ends the run.
  start_sim --drop-carrier 3 modem
  script DROP.SCR
  run "$modem" DROP.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event board.drop
  expect_vectors_kept
  ;;
modem-no-quit)
  start_sim modem
  script NOQUIT.SCR
  run "$modem" NOQUIT.SCR
  expect_rc 0
  expect_out "Command?"
  # The end of the script leaves the modem on line: the checker, run after
  # the program, still sees the carrier.
  [ "$(carrier_after)" = up ] || fail "the call was not kept at the end of the script"
  expect_vectors_kept
  ;;
null-busy)
  # pcpsim is the local modem: busy twice, then a connection.
  start_sim --local-busy 2 nullmodem
  script NULL.SCR
  run "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0" NULL.SCR
  expect_rc 0
  expect_out "BUSY"
  expect_out "Password?"
  [ "$(events | grep -cx local.dial)" = 3 ] || fail "pcpsim saw $(events | grep -cx local.dial) dial lines, expected 3"
  events_after board.answered | grep -qx dtr.down || fail "DTR did not fall on Q:"
  expect_vectors_kept
  ;;
header-error)
  script BADBAUD.SCR
  run dummy BADBAUD.SCR
  expect_rc 1
  expect_out "    ERROR in baud rate !"
  expect_vectors_kept
  ;;
no-script)
  run dummy NOSUCH.SCR
  expect_rc 2
  expect_out "    ERROR opening Script file !"
  expect_vectors_kept
  ;;
ctrl-c)
  # The Ctrl-C exit with the port open: 255, the serial vector and the
  # IRQ's mask back as they were. The checker takes the exit on purpose,
  # since DOSBox's DOS never checks for Ctrl-C itself.
  dos_run "$c" dummy 60 "VECTORS.COM > V1.TXT" "VECTORS.COM CTRLC > OUT.TXT" "VECTORS.COM > V2.TXT" ||
    fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 2)
  expect_rc 255
  [ -s "$c/OUT.TXT" ] && fail "the Ctrl-C exit wrote something"
  expect_vectors_kept
  ;;
*) echo "no case $case_name"; exit 2 ;;
esac

[ "$failures" = 0 ] && { echo "ok: $case_name"; exit 0; }
show
exit 1
