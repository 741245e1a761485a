#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox, against pcpsim: behind DOSBox's own
# soft modem (pcpsim is the network; the soft modem dials it over TCP) and
# over DOSBox's null-modem link (pcpsim is the local modem too). After every
# run the checker (VECTORS.COM) shows the vectors and the IRQ mask as they
# were before it.
#   e2e.sh [CASE...]    the cases are the case_ functions below (e2e.sh --cases)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

# A script of this folder, with the port pcpsim listens on written in.
script() { sed "s/@PORT@/${port:-0}/" "$here/$1" > "$c/$1"; }

# run SERIAL1 SCRIPT: the checker, RINGMATE.COM on SCRIPT, the checker
# again; the exit code in $rc, the checker's lines in V1.TXT and V2.TXT.
run() {
  dos_run "$c" "$1" 240 "VECTORS.COM > V1.TXT" "RINGMATE.COM $2 > OUT.TXT" "VECTORS.COM > V2.TXT" \
    || fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 2)
}

modem="modem listenport:0"

case_modem-call() {
  dos_setup
  start_sim modem
  script CALL.SCR
  run "$modem" CALL.SCR
  expect_rc 0
  expect_out "CONNECT 57600"
  expect_out "Welcome to the Ringmate Test BBS"
  expect_out "No new messages."
  expect_out "  Quitting script"
  [ "$(tr -d '\r\n' < "$c/MARK.TXT" 2> /dev/null)" = "the command ran" ] || fail "the D: command wrote no MARK.TXT"
  expect_event board.answered
  [ "$(carrier_after)" = down ] || fail "the call was still up after Q:"
  expect_vectors_kept
}

case_modem-carrier-lost() {
  # pcpsim hangs up during the wait (3 s of real time after the answer); the
  # soft modem drops carrier, and the carrier test after the wait ends the
  # run.
  dos_setup
  start_sim --drop-carrier $((3 * far_speed)) modem
  script DROP.SCR
  run "$modem" DROP.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event board.drop
  expect_vectors_kept
}

case_modem-no-quit() {
  dos_setup
  start_sim modem
  script NOQUIT.SCR
  run "$modem" NOQUIT.SCR
  expect_rc 0
  expect_out "Command?"
  # The end of the script leaves the modem on line: the checker, run after
  # the program, still sees the carrier.
  [ "$(carrier_after)" = up ] || fail "the call was not kept at the end of the script"
  expect_vectors_kept
}

case_null-busy() {
  # pcpsim is the local modem: busy twice, then a connection.
  dos_setup
  start_sim --local-busy 2 nullmodem
  script NULL.SCR
  run "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0" NULL.SCR
  expect_rc 0
  expect_out "BUSY"
  expect_out "Password?"
  [ "$(count_event local.dial)" = 3 ] || fail "pcpsim saw $(count_event local.dial) dial lines, expected 3"
  has_event_after board.answered dtr.down || fail "DTR did not fall on Q:"
  expect_vectors_kept
}

case_header-error() {
  dos_setup
  script BADBAUD.SCR
  run dummy BADBAUD.SCR
  expect_rc 1
  expect_out "    ERROR in baud rate !"
  expect_vectors_kept
}

case_no-script() {
  dos_setup
  run dummy NOSUCH.SCR
  expect_rc 2
  expect_out "    ERROR opening Script file !"
  expect_vectors_kept
}

case_ctrl-c() {
  # The Ctrl-C exit with the port open: 255, the serial vector and the
  # IRQ's mask back as they were. The checker takes the exit on purpose,
  # since DOSBox's DOS never checks for Ctrl-C itself.
  dos_setup
  dos_run "$c" dummy 60 "VECTORS.COM > V1.TXT" "VECTORS.COM CTRLC > OUT.TXT" "VECTORS.COM > V2.TXT" ||
    fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 2)
  expect_rc 255
  [ -s "$c/OUT.TXT" ] && fail "the Ctrl-C exit wrote something"
  expect_vectors_kept
}

run_cases "$@"
