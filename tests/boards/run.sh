#!/usr/bin/env bash
# Whole calls through pcpsim's phonebook to boards on 127.0.0.1: Debian's
# telnetd (run per connection by socat, with a board script of ours in place
# of login) and a raw TCP board of ours. One case per run:
#   run.sh CASE   (telnet-pty, telnet-rfc2217, raw-pty, raw-rfc2217, busy, phonebook)
set -u
prog=${RINGMATE:?set RINGMATE to the program}
sim=${PCPSIM:?set PCPSIM to pcpsim}
here=$(cd "$(dirname "$0")" && pwd)
case_name=${1:?which case}
work=$(mktemp -d)
sim_pid="" board_pid=""
cleanup() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- ringmate's output:"; od -c "$work/out" 2>/dev/null | tail -30
  echo "--- ringmate's standard error:"; cat "$work/err" 2>/dev/null
  echo "--- pcpsim's log:"; tail -40 "$work/sim.log" 2>/dev/null
  echo "--- the board's log:"; cat "$work/board.log" 2>/dev/null
  echo "--- socat:"; cat "$work/socat.log" 2>/dev/null
}
for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done

# The boards read their log's name from a file beside them, since telnetd
# gives the program it runs no environment of ours.
mkdir "$work/board"
cp "$here/board.sh" "$here/raw_board.sh" "$work/board/"
echo "$work/board.log" > "$work/board/LOG"
: > "$work/board.log"

free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
listening() { ss -ltn "sport = :$1" 2>/dev/null | grep -q LISTEN; }

# start_board telnet|raw PORT
start_board() {
  local what
  if [ "$1" = telnet ]; then what="EXEC:/usr/sbin/telnetd -E $work/board/board.sh,nofork"
  else what="SYSTEM:$work/board/raw_board.sh"; fi
  socat "TCP-LISTEN:$2,bind=127.0.0.1,reuseaddr,fork" "$what" 2> "$work/socat.log" &
  board_pid=$!
  for _ in $(seq 50); do listening "$2" && return 0; sleep 0.1; done
  echo "the board did not start"; cat "$work/socat.log"; exit 1
}

start_sim() {
  "$sim" "$@" > "$work/sim.out" 2> "$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [ -n "$line" ] && return 0
    sleep 0.1
  done
  echo "pcpsim did not start"; cat "$work/sim.log"; exit 1
}
events() { sed -n 's/^pcpsim: [0-9.]* //p' "$work/sim.log"; }

run() {
  RINGMATE_COM1=$line timeout "${2:-180}" "$prog" "$here/$1" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
}
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_log() { grep -qxF -- "$1" "$work/board.log" || fail "the board's log has no \"$1\""; }
expect_event() { events | grep -qxF -- "$1" || fail "pcpsim saw no $1"; }

. "$here/echoed.sh"

telnet_call() {  # MODE...: a whole call to the telnet board, ended by Q:
  port=$(free_port)
  printf '# the test board\nNYNYC 555-0123 127.0.0.1:%s telnet\n' "$port" > "$work/book"
  start_board telnet "$port"
  start_sim --speed 10 --phonebook "$work/book" "$@"
  run TELNET.SCR
  expect_rc 0
  expect_telnet_board_echoed "$work/out"
  expect_log "name=TESTER"
  expect_log "password=SECRET"
  expect_log "command=m"
  # Q: hangs up; the board sees its connection go.
  for _ in $(seq 50); do grep -qx closed "$work/board.log" && break; sleep 0.1; done
  expect_log "closed"
  expect_event board.answered
  expect_event board.hangup
  grep -qF "SECRET" "$work/sim.log" && fail "the log holds what the script typed"
}

raw_call() {  # MODE...: the raw board, which closes while the script waits
  port=$(free_port)
  printf '* 5550124 127.0.0.1:%s raw\n' "$port" > "$work/book"
  start_board raw "$port"
  start_sim --speed 10 --phonebook "$work/book" "$@"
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

case $case_name in
telnet-pty) telnet_call pty ;;
telnet-rfc2217) telnet_call rfc2217 ;;
raw-pty)
  raw_call pty
  expect_event line.hangup
  ;;
raw-rfc2217)
  raw_call rfc2217
  expect_event carrier.down
  ;;
busy)
  # Nothing listens at first: BUSY, and the dialer dials again after its
  # pause; once the board is up, the call goes through.
  port=$(free_port)
  printf 'NYNYC 5550123 127.0.0.1:%s\n' "$port" > "$work/book"
  start_sim --speed 10 --phonebook "$work/book" pty
  RINGMATE_COM1=$line timeout 180 "$prog" "$here/TELNET.SCR" > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  for _ in $(seq 600); do [ "$(events | grep -c '^board.refused$')" -ge 2 ] && break; sleep 0.1; done
  start_board telnet "$port"
  wait "$pid"
  rc=$?
  expect_rc 0
  [ "$(events | grep -c '^board.refused$')" -ge 2 ] || fail "fewer than two refused dials"
  [ "$(grep -ac '^BUSY' "$work/out")" -ge 2 ] || fail "BUSY was not reported for each refused dial"
  expect_telnet_board_echoed "$work/out"
  ;;
phonebook)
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
  ;;
*) echo "unknown case $case_name"; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then show; exit 1; fi
echo "ok: $case_name"
