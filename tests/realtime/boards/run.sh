#!/usr/bin/env bash
# Whole calls through pcpsim's phonebook to boards on 127.0.0.1: Debian's
# telnetd (run per connection by socat, with a board script of ours in place
# of login) and a raw TCP board of ours.
#   run.sh [CASE...]    the cases are the case_ functions below (run.sh --cases)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
. "$here/echoed.sh"

run() {
  RINGMATE_COM1=$line timeout "${2:-180}" "$prog" "$here/$1" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
}
expect_log() { grep -qxF -- "$1" "$work/board.log" || fail "the board's log has no \"$1\""; }
board_closed() { grep -qx closed "$work/board.log"; }

telnet_call() {  # MODE...: a whole call to the telnet board, ended by Q:
  start_board telnet
  printf '# the test board\nNYNYC 555-0123 127.0.0.1:%s telnet\n' "$board_port" > "$work/book"
  start_sim --phonebook "$work/book" "$@"
  run TELNET.SCR
  expect_rc 0
  expect_telnet_board_echoed "$work/out"
  expect_log "name=TESTER"
  expect_log "password=SECRET"
  expect_log "command=m"
  # Q: hangs up; the board sees its connection go.
  wait_for 5 board_closed
  expect_log "closed"
  expect_event board.answered
  expect_event board.hangup
  grep -qF "SECRET" "$work/sim.log" && fail "the log holds what the script typed"
}

raw_call() {  # MODE...: the raw board, which closes while the script waits
  start_board raw
  printf '* 5550124 127.0.0.1:%s raw\n' "$board_port" > "$work/book"
  start_sim --phonebook "$work/book" "$@"
  run RAW.SCR
  expect_rc 1
  grep -qaF "  CARRIER LOST" "$work/out" || fail "no CARRIER LOST"
  # 0xFF and NUL reached the program, and everything before the close did.
  grep -qaF $'Raw board \xff' "$work/out" || fail "the greeting's 0xFF did not arrive"
  [ "$(od -An -c "$work/out" | tr -d ' \n' | grep -o 'bye377\\0!' )" = 'bye377\0!' ] \
    || fail "the goodbye before the close did not arrive whole"
  # ... and both reached the board.
  expect_log " 41 ff 00 42 0d 0a "
  expect_event board.closed
}

case_telnet-pty() { telnet_call pty; }
case_telnet-rfc2217() { telnet_call rfc2217; }
case_raw-pty() {
  raw_call pty
  expect_event line.hangup
}
case_raw-rfc2217() {
  raw_call rfc2217
  expect_event carrier.down
}
refused_twice() { [ "$(events | grep -c '^board.refused$')" -ge 2 ]; }
case_busy() {
  # Nothing listens at first: BUSY, and the dialer dials again after its
  # pause; once the board is up, the call goes through.
  board_port=$(free_port)
  printf 'NYNYC 5550123 127.0.0.1:%s\n' "$board_port" > "$work/book"
  start_sim --phonebook "$work/book" pty
  RINGMATE_COM1=$line timeout 180 "$prog" "$here/TELNET.SCR" > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  track "$pid"
  wait_for 60 refused_twice
  start_board telnet "$board_port"
  wait "$pid"
  rc=$?
  expect_rc 0
  refused_twice || fail "fewer than two refused dials"
  [ "$(grep -ac '^BUSY' "$work/out")" -ge 2 ] || fail "BUSY was not reported for each refused dial"
  expect_telnet_board_echoed "$work/out"
}
case_phonebook() {
  printf 'NYNYC 5550123 127.0.0.1:2323\n\n# two\nCAOAK 5550124 127.0.0.1:99999 raw\n' > "$work/book"
  "$sim" --phonebook "$work/book" pty > "$work/sim.out" 2> "$work/sim.log"
  rc=$?
  expect_rc 2
  grep -qF "line 4: port 99999 is not 1 to 65535" "$work/sim.log" || fail "the bad line was not named: $(cat "$work/sim.log")"
  printf 'NYNYC 5550123 127.0.0.1:2323\n* 5550124 [::1]:2424 raw\n' > "$work/book"
  "$sim" check-phonebook "$work/book" > "$work/out" 2> "$work/err"
  rc=$?
  expect_rc 0
  [ "$(cat "$work/out")" = $'NYNYC 5550123 -> 127.0.0.1:2323 telnet (line 1)\n* 5550124 -> [::1]:2424 raw (line 2)' ] \
    || fail "check-phonebook listed: $(cat "$work/out")"
  "$sim" --phonebook "$work/book" run "$here/TELNET.SCR" > /dev/null 2> "$work/err"
  rc=$?
  expect_rc 2
}

run_cases "$@"
