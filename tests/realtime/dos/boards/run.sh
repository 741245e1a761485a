#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox calling boards on 127.0.0.1 through its
# soft modem and pcpsim's phonebook: Debian's telnetd with the board script
# of tests/realtime/boards, and the raw board of tests/realtime/boards that closes mid-wait.
# The same telnet call over DOSBox's null-modem line, where pcpsim plays the
# local modem too.
#   run.sh [CASE...]    the cases are the case_ functions below (run.sh --cases)
set -u
. "$(dirname "$0")/../../../harness/realtime.sh"
. "$harness/../realtime/boards/echoed.sh"

expect_log() { grep -qxF -- "$1" "$work/board.log" || fail "the board's log has no \"$1\""; }
board_closed() { grep -qx closed "$work/board.log"; }
run() {  # SCRIPT [SERIAL1]
  sed "s/@PORT@/$port/" "$here/$1" > "$c/$1"
  dos_run "$c" "${2:-modem listenport:0}" 240 "RINGMATE.COM $1 > OUT.TXT" || fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 1)
}

telnet_call() {  # MODE: the telnet board over the soft modem or the null-modem line
  dos_setup
  start_board telnet
  printf 'NYNYC 555-0123 127.0.0.1:%s telnet\n' "$board_port" > "$work/book"
  start_sim --phonebook "$work/book" "$1"
  if [ "$1" = modem ]; then
    run TELNET.SCR
  else
    run NULL.SCR "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0"
  fi
  expect_rc 0
  expect_telnet_board_echoed "$c/OUT.TXT"
  expect_log "name=TESTER"
  expect_log "password=SECRET"
  expect_log "command=m"
  wait_for 5 board_closed
  expect_log "closed"
}
case_telnet() { telnet_call modem; }
case_null-telnet() { telnet_call nullmodem; }
case_raw() {
  dos_setup
  start_board raw
  printf '* 5550124 127.0.0.1:%s raw\n' "$board_port" > "$work/book"
  start_sim --phonebook "$work/book" modem
  run RAW.SCR
  expect_rc 1
  grep -qaF "  CARRIER LOST" "$c/OUT.TXT" || fail "no CARRIER LOST"
  [ "$(od -An -c "$c/OUT.TXT" | tr -d ' \n' | grep -o 'bye377\\0!')" = 'bye377\0!' ] \
    || fail "the goodbye before the close did not arrive whole"
  expect_log " 41 ff 00 42 0d 0a "
  expect_event board.closed
}

run_cases "$@"
