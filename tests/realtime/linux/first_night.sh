#!/usr/bin/env bash
# What the Linux program says on standard error where the DOS program is
# silent, as a new user meets it on a first night: a start time that reads
# the script at once, a port 2 that falls back to COM1, a modem that has not
# said a word since the port opened. Standard output and the exit code are
# the same as ever in each. One case per run, so ctest can run them side by
# side. pcpsim's dial of a number its phonebook lacks goes with them:
#   first_night.sh [CASE...]   the cases are the case_ functions below (--cases)
# The unlisted- cases call through pcpsim's phonebook with a number it does
# not map.
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
run_pid=""

banner=$'\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n'
halting=$'\r\n\n  Control-Break Pressed, halting..\r\n\r\n'
header_rest=$'2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n'

expect_out_is() {  # BYTES: standard output is exactly these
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

# wait_err TEXT SECONDS: until standard error holds TEXT (false on time-out).
wait_err() { wait_for "$2" err_or_end "$1" && grep -qF -- "$1" "$work/err"; }
err_or_end() { grep -qF -- "$1" "$work/err" 2>/dev/null || ! kill -0 "$run_pid" 2>/dev/null; }
# start_run COMMAND...: COMMAND in the background, tracked, its pid in $run_pid.
start_run() { "$@" > "$work/out" 2> "$work/err" < /dev/null & run_pid=$!; track "$run_pid" KILL; }
# TEXT is in the output, or the run has ended.
out_or_end() { out_has "$1" || ! kill -0 "$run_pid" 2>/dev/null; }
dialled_twice() { [ "$(grep -c 'local.dial' "$work/sim.log")" -ge 2 ] || ! kill -0 "$run_pid" 2>/dev/null; }

case_early-missing() {
  # The file is not there: said before the wait, and said again when the
  # time comes, with the program's own message and exit code.
  start_at_now "$work/night.scr"
  expect_rc 2
  expect_out_is "$banner$waiting"$'\r\n\r\n'$'\a    ERROR opening Script file !\n\r\n'
  expect_err "ringmate: the script $work/night.scr cannot be opened: No such file or directory; when the start time comes the run stops with \"ERROR opening Script file !\" (exit 2), unless it is there by then
ringmate: the script $work/night.scr cannot be opened: No such file or directory"
}

case_early-header() {
  # LF line ends: the header is refused when the time comes; before the wait
  # the user hears it, and how to mend it.
  printf '1\n2400\nATZ\nATDT5551234\nC D/NYNYC/2400,USER,PASS\n5551212\n' > "$work/night.scr"
  start_at_now "$work/night.scr"
  expect_rc 1
  expect_out_is "$banner$waiting"$'\r\n\r\n    ERROR in port number !\a\r\n'
  advice="Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\\r*\$/\\r/' FILE"
  # The line ends' advice first, then the finding that shows the file as one
  # line.
  [ "$(head -n 1 "$work/err")" = "ringmate: $work/night.scr:1: $advice" ] || fail "the advice first: $(head -n 1 "$work/err")"
  [ "$(sed -n 2p "$work/err")" = "ringmate: $work/night.scr:1: the port number \"1\\x0a2400\\x0aATZ\\x0aATDT5551234\\x0aC D/NYNYC/2400,USER,PASS\\x0a5551212\\x0a\" is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\"" ] ||
    fail "the header's finding after it: $(sed -n 2p "$work/err")"
  [ "$(err_count "ringmate: $work/night.scr:1: $advice")" = 1 ] || fail "the line ends' advice before the wait"
  # The program's own advice when the header fails, as ever.
  [ "$(tail -n 1 "$work/err")" = "$advice" ] || fail "the advice at the header's failure: $(tail -n 1 "$work/err")"
  # Its sed, run twice, as a user who is not sure it worked may: CR LF once.
  local expr
  expr=$(sed -n "s/.*sed -i '\([^']*\)' FILE\$/\1/p" <<< "$advice")
  [ -n "$expr" ] || fail "no sed command in the advice"
  printf 'a\nb\r\n' > "$work/twice"
  sed -i "$expr" "$work/twice"
  sed -i "$expr" "$work/twice"
  [ "$(od -An -c "$work/twice" | tr -s ' ')" = " a \r \n b \r \n" ] ||
    fail "the advice run twice gives $(od -An -c "$work/twice")"
}

case_early-findings() {
  # A start time two hours on: check's findings come before the wait, the
  # wait is as ever and Ctrl-C ends it with 0.
  printf '%s' $'1\r\n'"$header_rest"$'W:30:Name?\r\nS GUEST\r\nQ:\r\n' > "$work/night.scr"
  later=$(date -d '+2 hours' +%H%M)
  start_run timeout 10 "$prog" "$work/night.scr" "$later"
  wait_err "without its colon" 5 || fail "no finding before the wait"
  wait_for 5 out_or_end "Waiting for"
  pkill -INT -P $run_pid 2>/dev/null || kill -INT $run_pid
  wait $run_pid
  rc=$?
  run_pid=""
  expect_rc 0
  expect_out_is "$banner"$'\r\n  Waiting for '"${later:0:2}:${later:2:2}"'.....'"$halting"
  [ "$(head -n 2 "$work/err")" = "ringmate: $work/night.scr:8: looks like S: without its colon; it is a comment
ringmate: the script is read again when the start time comes: a file mended meanwhile is the one the run takes" ] ||
    fail "the findings before the wait: $(cat "$work/err")"
  # COM1 names a device that is not there (the harness's): said too, and the
  # wait is as ever.
  grep -qxF "ringmate: COM1 ($work/no-com1) cannot be opened: No such file or directory; when the start time comes the run stops with \"ERROR opening COM port 1\" (exit 1), unless it is mended by then" "$work/err" ||
    fail "the missing device was not named before the wait: $(cat "$work/err")"
}

case_com2-fallback() {
  # Port 2 on a machine without COM2 is COM1, as on DOS: said once, and the
  # error that follows is still the one the script asked for.
  [ -e /dev/ttyS1 ] && skip "this machine has /dev/ttyS1: COM2 is always there"
  unset RINGMATE_COM2
  printf '%s' $'2\r\n'"$header_rest" > "$work/com2.scr"
  timeout 10 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 1
  expect_out_is "$banner"$'\r\n\r\n    ERROR opening COM port 2\a\r\n'
  expect_err "ringmate: COM2 is not configured (RINGMATE_COM2); as on DOS, the call uses COM1
ringmate: COM1: $work/no-com1: No such file or directory"
  # Named, COM2 is COM2 and nothing is said of COM1.
  RINGMATE_COM2="$work/no-com2" timeout 10 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 1
  expect_err "ringmate: COM2: $work/no-com2: No such file or directory"
}

case_com2-call() {
  # The whole call made on COM1 for a header's port 2, the word said once.
  [ -e /dev/ttyS1 ] && skip "this machine has /dev/ttyS1: COM2 is always there"
  unset RINGMATE_COM2
  start_sim pty
  { printf '2\r\n'; tail -n +2 "$here/NOQUIT.SCR"; } > "$work/com2.scr"
  RINGMATE_COM1=$line timeout 180 "$prog" "$work/com2.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 0
  grep -qaF "Welcome to the Ringmate Test BBS" "$work/out" || fail "the board did not answer on COM1"
  [ "$(err_count 'COM2 is not configured')" = 1 ] || fail "the fallback not said once"
}

case_no-reply() {
  # A line where nothing ever answers (a dead modem, the wrong device): after
  # the first dial that got no result, standard error says so, once.
  socat PTY,link="$work/dead",rawer SYSTEM:'cat > /dev/null' 2> /dev/null &
  track $!
  wait_for 5 test -e "$work/dead"
  printf '%s' $'1\r\n'"$header_rest" > "$work/call.scr"
  RINGMATE_COM1="$work/dead" start_run timeout 120 "$prog" "$work/call.scr"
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
}

case_a-reply() {
  # A modem that answers the init but not the dial is a slow night, not a
  # dead line: nothing is said.
  start_sim --local-silent 1 pty
  printf '%s' $'1\r\n'"$header_rest" > "$work/call.scr"
  RINGMATE_COM1=$line start_run timeout 120 "$prog" "$work/call.scr"
  # Past the silent dial's wait and its give-up, and the next dial.
  wait_for 60 dialled_twice
  [ "$(grep -c 'local.dial' "$work/sim.log")" -ge 2 ] || fail "the dial was not tried again"
  kill -INT $run_pid
  wait $run_pid
  rc=$?
  run_pid=""
  expect_rc 0
  [ "$(err_count 'no reply from the modem')" = 0 ] || fail "a modem that answered was called silent"
}

unlisted_case() {
  # A number the phonebook does not map (5550198 typed for 5550123): logged
  # at each dial, and what it reaches is --unlisted's choice, BUSY unless
  # told (default).
  mode=$1
  printf 'NYNYC 5550123 127.0.0.1:1 raw\n' > "$work/book"
  unlisted=()
  [ "$mode" != default ] && unlisted=(--unlisted "$mode")
  start_sim --phonebook "$work/book" "${unlisted[@]}" pty
  printf '%s' $'1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5550198\r\nW:30:Name?\r\nQ:\r\n' \
    > "$work/call.scr"
  RINGMATE_COM1=$line start_run timeout 120 "$prog" "$work/call.scr"
  case $mode in failed) answer="FAILED CALL" heard="FAILED CALL" ;; busy | default) answer=BUSY heard=BUSY ;;
                builtin) answer="the built-in board" heard="Welcome to the Ringmate Test BBS" ;; esac
  wait_for 60 out_or_end "$heard"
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
}
case_unlisted-default() { unlisted_case default; }
case_unlisted-ends() {
  # The mistyped number, whole: BUSY to every dial, so the dial loop's own
  # limit ends the run, 100 dials and no more connect commands than the one.
  printf 'NYNYC 5550123 127.0.0.1:1 raw\n' > "$work/book"
  start_sim --phonebook "$work/book" pty
  printf '%s' $'1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5550198\r\nW:30:Name?\r\nQ:\r\n' \
    > "$work/call.scr"
  RINGMATE_COM1=$line start_run timeout 280 "$prog" "$work/call.scr"
  end_within 280 "$run_pid" ringmate
  run_pid=""
  expect_rc 1
  printf '\r\n  Could not connect to Remote BBS, retries exhausted\n\r\n' > "$work/end"
  tail -c "$(wc -c < "$work/end")" "$work/out" | cmp -s - "$work/end" ||
    fail "the run did not end by the dial loop's limit: $(tail -c 200 "$work/out" | od -c | tail -6)"
  [ "$(grep -c 'board.unlisted 5550198 in NYNYC: no phonebook entry; BUSY' "$work/sim.log")" = 100 ] ||
    fail "not 100 dials of the unlisted number"
  [ "$(grep -c ' node.connect$' "$work/sim.log")" = 1 ] || fail "more than one connect command"
}
case_unlisted-failed() { unlisted_case failed; }
case_unlisted-busy() { unlisted_case busy; }
case_unlisted-builtin() { unlisted_case builtin; }

summary_run() {  # SETTING: the README's first call, RINGMATE_SUMMARY as given ("unset": not set)
  start_sim pty
  local setting=(env -u RINGMATE_SUMMARY)
  [ "$1" != unset ] && setting=(env RINGMATE_SUMMARY="$1")
  RINGMATE_COM1=$line "${setting[@]}" timeout 120 "$prog" "$here/../../../examples/demo.scr" \
    > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 0
  grep -qaF "  Quitting script" "$work/out" || fail "the call did not reach Q:"
}

case_summary() {
  # The README's recipe as written: in the morning, standard error's last
  # line says how the night went.
  summary_run unset
  local last
  last=$(tail -n 1 "$work/err")
  [[ $last =~ ^"ringmate: the run ended: Q: (exit 0); tries: 1 local dial, 1 connect command, 1 dial command; no W: ran out; on line 0:00:"[0-9][0-9]$ ]] ||
    fail "standard error's last line: $last"
  [ "$(grep -c 'the run ended' "$work/err")" = 1 ] || fail "not one summary: $(cat "$work/err")"
  grep -qaF "the run ended" "$work/out" && fail "the summary went to standard output"
  return 0
}

case_summary-off() {
  summary_run 0
  grep -qF "the run ended" "$work/err" && fail "RINGMATE_SUMMARY=0 still gave the summary: $(cat "$work/err")"
  return 0
}

run_cases "$@"
