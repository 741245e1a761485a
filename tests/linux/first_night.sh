#!/usr/bin/env bash
# What the Linux program says on standard error where the DOS program is
# silent, as a new user meets it on a first night: a start time that reads
# the script at once, a port 2 that falls back to COM1, a modem that has not
# said a word since the port opened. Standard output and the exit code are
# the same as ever in each. One case per run, so ctest can run them side by
# side. pcpsim's dial of a number its phonebook lacks goes with them:
#   first_night.sh CASE   (early-missing, early-header, early-findings, com2-fallback, com2-call,
#                          no-reply, a-reply, unlisted-failed, unlisted-busy, unlisted-builtin)
# The last three call through pcpsim's phonebook with a number it does not
# map.
set -u
prog=${RINGMATE:?set RINGMATE to the program}
sim=${PCPSIM:?set PCPSIM to pcpsim}
here=$(cd "$(dirname "$0")" && pwd)
case_name=${1:?which case}
work=$(mktemp -d)
sim_pid="" run_pid="" peer_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- ringmate's output:"; od -c "$work/out" 2>/dev/null | tail -12
  echo "--- ringmate's standard error:"; cat "$work/err" 2>/dev/null
  [ -s "$work/sim.log" ] && { echo "--- pcpsim's log:"; tail -20 "$work/sim.log"; }
}

# No test may reach a real serial port of the machine it runs on.
for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done

banner=$'\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n'
halting=$'\r\n\n  Control-Break Pressed, halting..\r\n\r\n'
header_rest=$'2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n'

expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_out() {  # BYTES: standard output is exactly these
  printf '%s' "$1" > "$work/expected"
  cmp -s "$work/expected" "$work/out" || fail "standard output differs: $(od -c "$work/out" | head -8)"
}
expect_err() {  # TEXT: standard error is exactly these lines
  [ "$(cat "$work/err")" = "$1" ] || fail "standard error: $(cat "$work/err")"
}
err_count() { grep -cF -- "$1" "$work/err"; }

# start_at SCRIPT: a run whose start time is the current minute, so the wait
# ends at once and the run goes on as it would at 02:30; the expected
# waiting line in $waiting. If the minute turns meanwhile, once more.
start_at_now() {
  for _ in 1 2; do
    now=$(date +%H%M)
    timeout 10 "$prog" "$1" "$now" > "$work/out" 2> "$work/err" < /dev/null
    rc=$?
    [ "$(date +%H%M)" = "$now" ] && break
  done
  waiting=$'\r\n  Waiting for '"${now:0:2}:${now:2:2}"'.....'
}

# start_sim OPTIONS... MODE: pcpsim in the background; its first line in $line.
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

# wait_err TEXT SECONDS: until standard error holds TEXT (false on time-out).
wait_err() {
  for _ in $(seq $(($2 * 10))); do
    grep -qF -- "$1" "$work/err" 2>/dev/null && return 0
    kill -0 "$run_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

case $case_name in
early-missing)
  # The file is not there: said before the wait, and said again when the
  # time comes, with the program's own message and exit code.
  start_at_now "$work/night.scr"
  expect_rc 2
  expect_out "$banner$waiting"$'\r\n\r\n'$'\a    ERROR opening Script file !\n\r\n'
  expect_err "ringmate: the script $work/night.scr cannot be opened: No such file or directory; when the start time comes the run stops with \"ERROR opening Script file !\" (exit 2), unless it is there by then
ringmate: the script $work/night.scr cannot be opened: No such file or directory"
  ;;
early-header)
  # LF line ends: the header is refused when the time comes; before the wait
  # the user hears it, and how to mend it.
  printf '1\n2400\nATZ\nATDT5551234\nC D/NYNYC/2400,USER,PASS\n5551212\n' > "$work/night.scr"
  start_at_now "$work/night.scr"
  expect_rc 1
  expect_out "$banner$waiting"$'\r\n\r\n    ERROR in port number !\a\r\n'
  advice="Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\$/\\r/' FILE"
  [ "$(head -n 1 "$work/err")" = "ringmate: $work/night.scr:1: the port number \"1\\x0a2400\\x0aATZ\\x0aATDT5551234\\x0aC D/NYNYC/2400,USER,PASS\\x0a5551212\\x0a\" is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\"" ] ||
    fail "the header's finding first: $(head -n 1 "$work/err")"
  [ "$(err_count "ringmate: $work/night.scr:1: $advice")" = 1 ] || fail "the line ends' advice before the wait"
  # The program's own advice when the header fails, as ever.
  [ "$(tail -n 1 "$work/err")" = "$advice" ] || fail "the advice at the header's failure: $(tail -n 1 "$work/err")"
  ;;
early-findings)
  # A start time two hours on: check's findings come before the wait, the
  # wait is as ever and Ctrl-C ends it with 0.
  printf '%s' $'1\r\n'"$header_rest"$'W:30:Name?\r\nS GUEST\r\nQ:\r\n' > "$work/night.scr"
  later=$(date -d '+2 hours' +%H%M)
  timeout 10 "$prog" "$work/night.scr" "$later" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  wait_err "without its colon" 5 || fail "no finding before the wait"
  sleep 0.3
  pkill -INT -P $run_pid 2>/dev/null || kill -INT $run_pid
  wait $run_pid
  rc=$?
  run_pid=""
  expect_rc 0
  expect_out "$banner"$'\r\n  Waiting for '"${later:0:2}:${later:2:2}"'.....'"$halting"
  [ "$(head -n 2 "$work/err")" = "ringmate: $work/night.scr:8: looks like S: without its colon; it is a comment
ringmate: the script is read again when the start time comes: a file mended meanwhile is the one the run takes" ] ||
    fail "the findings before the wait: $(cat "$work/err")"
  ;;
com2-fallback)
  # Port 2 on a machine without COM2 is COM1, as on DOS: said once, and the
  # error that follows is still the one the script asked for.
  [ -e /dev/ttyS1 ] && { echo "this machine has /dev/ttyS1: COM2 is always there"; exit 77; }
  unset RINGMATE_COM2
  printf '%s' $'2\r\n'"$header_rest" > "$work/com2.scr"
  timeout 10 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 1
  expect_out "$banner"$'\r\n\r\n    ERROR opening COM port 2\a\r\n'
  expect_err "ringmate: COM2 is not configured (RINGMATE_COM2); as on DOS, the call uses COM1
ringmate: COM1: $work/no-com1: No such file or directory"
  # Named, COM2 is COM2 and nothing is said of COM1.
  RINGMATE_COM2="$work/no-com2" timeout 10 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 1
  expect_err "ringmate: COM2: $work/no-com2: No such file or directory"
  ;;
com2-call)
  # The whole call made on COM1 for a header's port 2, the word said once.
  [ -e /dev/ttyS1 ] && { echo "this machine has /dev/ttyS1: COM2 is always there"; exit 77; }
  unset RINGMATE_COM2
  start_sim --speed 20 pty
  { printf '2\r\n'; tail -n +2 "$here/NOQUIT.SCR"; } > "$work/com2.scr"
  RINGMATE_COM1=$line timeout 180 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 0
  grep -qaF "Welcome to the Ringmate Test BBS" "$work/out" || fail "the board did not answer on COM1"
  [ "$(err_count 'COM2 is not configured')" = 1 ] || fail "the fallback not said once"
  ;;
no-reply)
  # A line where nothing ever answers (a dead modem, the wrong device): after
  # the first dial that got no result, standard error says so, once.
  socat PTY,link="$work/dead",rawer SYSTEM:'cat > /dev/null' 2> /dev/null &
  peer_pid=$!
  for _ in $(seq 50); do [ -e "$work/dead" ] && break; sleep 0.1; done
  printf '%s' $'1\r\n'"$header_rest" > "$work/call.scr"
  RINGMATE_COM1="$work/dead" timeout 120 "$prog" "$work/call.scr" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  # The init's 10 s, the dial's 30 s and the pauses between.
  wait_err "no reply from the modem" 60 || fail "nothing said of the silent modem"
  sleep 1
  kill -INT $run_pid
  wait $run_pid
  rc=$?
  run_pid=""
  expect_rc 0
  expect_err "ringmate: no reply from the modem on COM1 ($work/dead) since it was opened
ringmate: break noted; the run ends before its next step (Ctrl-\\ ends it now and hangs up)"
  ;;
a-reply)
  # A modem that answers the init but not the dial is a slow night, not a
  # dead line: nothing is said.
  start_sim --local-silent 1 pty
  printf '%s' $'1\r\n'"$header_rest" > "$work/call.scr"
  RINGMATE_COM1=$line timeout 120 "$prog" "$work/call.scr" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  # Past the silent dial's wait and its give-up, and the next dial.
  for _ in $(seq 600); do
    [ "$(grep -c 'local.dial' "$work/sim.log")" -ge 2 ] && break
    kill -0 $run_pid 2>/dev/null || break
    sleep 0.1
  done
  [ "$(grep -c 'local.dial' "$work/sim.log")" -ge 2 ] || fail "the dial was not tried again"
  kill -INT $run_pid
  wait $run_pid
  rc=$?
  run_pid=""
  expect_rc 0
  [ "$(err_count 'no reply from the modem')" = 0 ] || fail "a modem that answered was called silent"
  ;;
unlisted-failed | unlisted-busy | unlisted-builtin)
  # A number the phonebook does not map (5550198 typed for 5550123): logged
  # at each dial, and what it reaches is --unlisted's choice, FAILED CALL
  # unless told.
  mode=${case_name#unlisted-}
  printf 'NYNYC 5550123 127.0.0.1:1 raw\n' > "$work/book"
  unlisted=()
  [ "$mode" != failed ] && unlisted=(--unlisted "$mode")
  start_sim --speed 20 --phonebook "$work/book" "${unlisted[@]}" pty
  printf '%s' $'1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5550198\r\nW:30:Name?\r\nQ:\r\n' \
    > "$work/call.scr"
  RINGMATE_COM1=$line timeout 120 "$prog" "$work/call.scr" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  case $mode in failed) answer="FAILED CALL" heard="FAILED CALL" ;; busy) answer=BUSY heard=BUSY ;;
                builtin) answer="the built-in board" heard="Welcome to the Ringmate Test BBS" ;; esac
  for _ in $(seq 600); do
    grep -qaF -- "$heard" "$work/out" 2>/dev/null && break
    kill -0 $run_pid 2>/dev/null || break
    sleep 0.1
  done
  grep -qaF -- "$heard" "$work/out" || fail "the dial did not reach \"$heard\""
  grep -qF "board.unlisted 5550198 in NYNYC: no phonebook entry; $answer" "$work/sim.log" ||
    fail "the unmapped number was not logged"
  if [ "$mode" = builtin ]; then
    wait $run_pid
    rc=$?
  else
    grep -qaF "Welcome to the Ringmate Test BBS" "$work/out" && fail "the built-in board answered"
    kill -INT $run_pid
    wait $run_pid
    rc=$?
  fi
  run_pid=""
  expect_rc 0
  ;;
*)
  echo "unknown case $case_name"; exit 2
  ;;
esac

[ $failures -eq 0 ] || { show; exit 1; }
echo "ok ($case_name)"
