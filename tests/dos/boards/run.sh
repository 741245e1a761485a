#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox calling boards on 127.0.0.1 through its
# soft modem and pcpsim's phonebook: Debian's telnetd with the board script
# of tests/boards, and the raw board of tests/boards that closes mid-wait.
# The same telnet call over DOSBox's null-modem line, where pcpsim plays the
# local modem too.
#   run.sh CASE   (telnet, raw, null-telnet)
set -u
here=$(cd "$(dirname "$0")" && pwd)
boards=$here/../../boards
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
sim=${PCPSIM:?set PCPSIM to pcpsim}
case_name=${1:?which case}
. "$here/../../../tools/dosbox.sh"

work=$(mktemp -d)
sim_pid="" board_pid=""
cleanup() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
c=$work/c
dos_prepare "$c"
cp "$com" "$c/RINGMATE.COM"
fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- RINGMATE.COM's output:"; od -c "$c/OUT.TXT" 2>/dev/null | tail -20
  echo "--- DOSBox's log:"; grep -v '^ALSA\|^MIDI' "$c/dosbox.log" 2>/dev/null | tail -20
  echo "--- pcpsim's log:"; tail -40 "$work/sim.log" 2>/dev/null
  echo "--- the board's log:"; cat "$work/board.log" 2>/dev/null
}

mkdir "$work/board"
cp "$boards/board.sh" "$boards/raw_board.sh" "$work/board/"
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
start_board() {  # telnet|raw PORT
  local what
  if [ "$1" = telnet ]; then what="EXEC:/usr/sbin/telnetd -E $work/board/board.sh,nofork"
  else what="SYSTEM:$work/board/raw_board.sh"; fi
  socat "TCP-LISTEN:$2,bind=127.0.0.1,reuseaddr,fork" "$what" 2> "$work/socat.log" &
  board_pid=$!
  for _ in $(seq 50); do listening "$2" && return 0; sleep 0.1; done
  echo "the board did not start"; exit 1
}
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
events() { sed -n 's/^pcpsim: [0-9.]* //p' "$work/sim.log"; }
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_log() { grep -qxF -- "$1" "$work/board.log" || fail "the board's log has no \"$1\""; }
expect_event() { events | grep -qxF -- "$1" || fail "pcpsim saw no $1"; }
. "$boards/echoed.sh"
run() {  # SCRIPT [SERIAL1]
  sed "s/@PORT@/$port/" "$here/$1" > "$c/$1"
  dos_run "$c" "${2:-modem listenport:0}" 240 "RINGMATE.COM $1 > OUT.TXT" || fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 1)
}

board_port=$(free_port)
case $case_name in
telnet|null-telnet)
  printf 'NYNYC 555-0123 127.0.0.1:%s telnet\n' "$board_port" > "$work/book"
  start_board telnet "$board_port"
  if [ "$case_name" = telnet ]; then
    start_sim --speed 10 --phonebook "$work/book" modem
    run TELNET.SCR
  else
    start_sim --speed 10 --phonebook "$work/book" nullmodem
    run NULL.SCR "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0"
  fi
  expect_rc 0
  expect_telnet_board_echoed "$c/OUT.TXT"
  expect_log "name=TESTER"
  expect_log "password=SECRET"
  expect_log "command=m"
  for _ in $(seq 50); do grep -qx closed "$work/board.log" && break; sleep 0.1; done
  expect_log "closed"
  ;;
raw)
  printf '* 5550124 127.0.0.1:%s raw\n' "$board_port" > "$work/book"
  start_board raw "$board_port"
  start_sim --speed 10 --phonebook "$work/book" modem
  run RAW.SCR
  expect_rc 1
  grep -qaF "  CARRIER LOST" "$c/OUT.TXT" || fail "no CARRIER LOST"
  [ "$(od -An -c "$c/OUT.TXT" | tr -d ' \n' | grep -o 'bye377\\0!')" = 'bye377\0!' ] \
    || fail "the goodbye before the close did not arrive whole"
  expect_log " 41 ff 00 42 0d 0a "
  expect_event board.closed
  ;;
*) echo "unknown case $case_name"; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then show; exit 1; fi
echo "ok: $case_name"
