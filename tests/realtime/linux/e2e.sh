#!/usr/bin/env bash
# Whole calls in real time: the real ringmate against the real pcpsim, over
# a pseudo-terminal, through Debian's ser2net, and over pcpsim's own RFC 2217
# server; the flood and carrier-never cases put a hostile network serial port
# of the tests' own (hostile_peer.py) between ringmate and pcpsim's server.
#   e2e.sh [CASE...]    the cases are the case_ functions below (e2e.sh --cases)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

# run SCRIPT [SECONDS]: ringmate on COM1 = $line; exit code in $rc.
run() {
  RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/mark" timeout "${2:-180}" "$prog" "$here/$1" \
    > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
}

# What a whole call and its script show: the board's texts echoed, the
# command run, the quit's hang-up seen by the far side.
expect_whole_call() {
  expect_rc 0
  expect_out "Welcome to the Ringmate Test BBS"
  expect_out "No new messages."
  [ "$(cat "$work/mark" 2> /dev/null)" = "the command ran" ] || fail "the D: command did not run"
  expect_event board.answered
}

# PIDs of this case's processes (by their environment, which names its work
# folder) whose command line matches PATTERN (pgrep -f; -x with EXACT).
ours() {
  local p
  for p in $(pgrep ${2:+-x} -f -- "$1"); do
    grep -qaF -- "$work/" "/proc/$p/environ" 2> /dev/null && echo "$p"
  done
}
none_of_ours() { [ -z "$(ours "$@")" ]; }

# start_peer MODE [TRIGGER [MEGABYTES]]: the hostile peer in front of the
# pcpsim in $line, which then names the peer.
start_peer() {
  start_server peer "$python" "$here/hostile_peer.py" "${line##*:}" "$@"
  first_line peer
  line=$first
}
# The time (seconds from the epoch) of the peer's first EVENT, once it has
# come; waits up to SECONDS for it.
peer_event_time() { sed -n "s/^peer: \([0-9.]*\) $1\$/\1/p" "$work/peer.log" | head -n 1; }
peer_has() { [ -n "$(peer_event_time "$1")" ]; }
peer_time() { wait_for "${2:-180}" peer_has "$1" && peer_event_time "$1"; }

# start_run SCRIPT: ringmate on COM1 = $line in the background, its pid in
# $run_pid (no timeout(1) between, so signals and /proc reach ringmate
# itself). These runs are timed to their end: a ThreadSanitizer build must
# not add its second of sleep at the exit.
start_run() {
  TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0" \
    RINGMATE_COM1=$line "$prog" "$here/$1" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  track "$run_pid" KILL
}
# Waits up to SECONDS for $run_pid to end; the time it was seen gone, or
# nothing if it still runs, in $work/ended. Then $rc holds its exit code
# (137 once killed). Polled finely: the time is what some cases check.
wait_end() {
  local until=$((SECONDS + $1)) ended=""
  while alive "$run_pid"; do
    [ $SECONDS -ge "$until" ] && break
    sleep 0.002
  done
  alive "$run_pid" || ended=$EPOCHREALTIME
  [ -n "$ended" ] || kill -KILL "$run_pid" 2> /dev/null
  wait "$run_pid"
  rc=$?
  echo "$ended" > "$work/ended"
}
# The resident memory of PID, in kB.
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2> /dev/null; }
# A B LIMIT: B - A (seconds) is at most LIMIT; the difference in $elapsed.
within() {
  elapsed=$(awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }')
  awk -v e="$elapsed" -v l="$3" 'BEGIN { exit !(e <= l) }'
}

# The UUCP lock file of the line under test, and the process in it.
lock_file() { local n=${line#/dev/}; echo "/run/lock/LCK..${n//\//_}"; }
lock_owner() { cat "$(lock_file)" 2> /dev/null | tr -d ' \n'; }
lock_is() { [ "$(lock_owner)" = "$1" ]; }
locked() { ! flock -n -x "$1" true 2> /dev/null; }
have_minicom() { command -v minicom > /dev/null || skip "minicom is not installed"; }
minicom_pid=""
# minicom on $line, headless under script(1), with a configuration of the
# test's own that sends the modem nothing; its pid in $minicom_pid.
start_minicom() {
  mkdir -p "$work/home"
  printf 'pu minit\npu mreset\npu mhangup\npu baudrate 2400\npu rtscts No\n' > "$work/home/.minirc.dfl"
  export line work
  { sleep 120 | HOME="$work/home" TERM=vt100 script -qfec 'minicom -D "$line"' "$work/minicom.log" > /dev/null 2>&1; } &
  track $!
  wait_for 10 minicom_took ||
    abort "minicom did not take the port: $(tr -cd '[:print:]\n' < "$work/minicom.log" | tail -5)"
}
minicom_took() {
  minicom_pid=$(pgrep -x -f "minicom -D $line")
  [ -n "$minicom_pid" ] && lock_is "$minicom_pid"
}
# minicom leaves its lock file behind when it is killed.
cleanup_case() {
  [ -n "$minicom_pid" ] || return 0
  kill "$minicom_pid" 2> /dev/null
  wait_for 5 gone "$minicom_pid"
  lock_is "$minicom_pid" && rm -f "$(lock_file)"
}

case_pty() {
  start_sim pty
  run CALL.SCR
  expect_whole_call
  # A pseudo-terminal has no DTR; the program's hang-up reaches the far side
  # as the line's speed set to 0.
  wait_for 5 has_event_after board.answered dtr.down || fail "no hang-up seen after the answer"
  # The command did not inherit the port.
  [ -s "$work/mark.fds" ] || fail "the command's descriptors were not listed"
  grep -qF -- "$line" "$work/mark.fds" && fail "the command inherited the port: $(cat "$work/mark.fds")"
}

case_transcript() {
  # RINGMATE_TRANSCRIPT: a transcript that cannot be opened is said once
  # and the run goes on; one that can is appended to, a timed line for each
  # thing the line and the run did, in order.
  line="$work/no-such-device"
  RINGMATE_TRANSCRIPT="$work/no-dir/t.log" RINGMATE_COM1=$line timeout 20 "$prog" "$here/CALL.SCR" \
    > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  [ "$(grep -c "ringmate: transcript $work/no-dir/t.log: No such file or directory" "$work/err")" = 1 ] ||
    fail "the transcript's failure was not said once: $(cat "$work/err")"
  start_sim pty
  echo "an earlier run's line" > "$work/t.log"
  RINGMATE_TRANSCRIPT="$work/t.log" run CALL.SCR
  expect_whole_call
  t="$work/t.log"
  [ "$(head -n 1 "$t")" = "an earlier run's line" ] || fail "the transcript was not appended to"
  grep -q $'\r' "$t" && fail "the transcript has a CR in it"
  stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
  tail -n +2 "$t" | grep -Evq "^$stamp [<>*!] " && fail "a line without its stamp: $(tail -n +2 "$t" | grep -Ev "^$stamp [<>*!] " | head -1)"
  # The lines a reader looks for, in this order. What was sent is looked
  # for in all the sent lines together: the modem echoes as it hears, so on
  # a loaded machine its echo may turn the line in the middle of a command.
  sent=$(sed -nE "s/^$stamp > //p" "$t" | tr -d '\n' | sed -E 's/(<hidden>)+/<hidden>/g')
  rest=$sent
  for w in "ATZ<CR>" "ATDT5551234<CR>" "C D/NYNYC/2400,USER,<hidden><CR>" "<05><CR>" "E2E TESTER<CR><LF>" \
           "<hidden><CR><LF>M<CR><LF>"; do
    case $rest in
      *"$w"*) rest=${rest#*"$w"} ;;
      *) fail "\"$w\" was not sent, in order, by the transcript: $sent"; break ;;
    esac
  done
  want=("* ringmate 1.0 started: $prog $here/CALL.SCR"
        "* COM1 opened: $line (DTR on, RTS on; CTS on, DSR on, DCD on, RI off)"
        "* COM1 2400 8N1"
        "< <CR><LF>OK<CR><LF>"
        "< <CR><LF>CONNECT 2400<CR><LF>"
        "< ANSWER TONE<CR><LF>"
        "< <CR><LF><CR><LF>Welcome to the Ringmate Test BBS<CR><LF>"
        "< Name? "
        "< <CR><LF>No new messages.<CR><LF>"
        "* command started: /bin/sh -c echo \"the command ran\" > \"\$RINGMATE_E2E_MARK\""
        "* command ended: exit status 0"
        "* COM1 DTR off, RTS off"
        "* COM1 released (DTR off)"
        "* exit code 0")
  rest=$(tail -n +2 "$t" | sed -E "s/^$stamp //")
  # A received line is what came between two turns of the line, so where
  # it starts depends on timing: on a loaded machine the modem's echo of a
  # command's CR may come after the program has turned the line, and then
  # begins the reply's line. A reply is looked for at the end of a received
  # line; everything else is a whole line.
  for w in "${want[@]}"; do
    n=$(awk -v w="$w" '$0 == w || (substr(w, 1, 2) == "< " && substr($0, 1, 2) == "< " &&
          length($0) > length(w) && substr($0, length($0) - length(w) + 3) == substr(w, 3)) { print NR; exit }' \
          <<< "$rest")
    if [ -z "$n" ]; then fail "no line \"$w\" in the transcript (in order)"; cat "$t"; break; fi
    rest=$(tail -n +"$((n + 1))" <<< "$rest")
  done
  [ "$(tail -n 1 "$t" | sed -E "s/^$stamp //")" = "* exit code 0" ] || fail "the exit code is not the last line"
  # The network password (here also the board's, sent by an S: line) shows
  # nowhere in it.
  grep -q SECRET "$t" && fail "the transcript shows the password: $(grep SECRET "$t" | head -1)"
  rm -f "$work/t2.log"
  RINGMATE_TRANSCRIPT="$work/t2.log" RINGMATE_COM1="$work/no-such-device" timeout 20 "$prog" "$here/CALL.SCR" \
    > /dev/null 2>&1 < /dev/null
  [ "$(stat -c %a "$work/t2.log" 2> /dev/null)" = 600 ] || fail "a new transcript is readable by others"
  grep -qF "* COM1 not opened: $work/no-such-device: No such file or directory" "$work/t2.log" ||
    fail "the transcript does not say why the port did not open"
  grep -qF "* exit code 1" "$work/t2.log" || fail "the transcript has no exit code 1"
}

case_transcript-findings() {
  # The script's lines that did not do what they seem to ask go into the
  # transcript as they happen, among the bytes: a wait that timed out (after
  # the board's prompt, before the next line's bytes), the comments that look
  # like commands, and no plain comment; standard output is as ever.
  start_sim pty
  RINGMATE_TRANSCRIPT="$work/t.log" run FINDINGS.SCR
  expect_rc 0
  expect_out "  Quitting script"
  grep -q "line 8\|NEVER\|is no command" "$work/out" && fail "a finding reached standard output"
  stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
  got=$(sed -E "s/^$stamp //" "$work/t.log" | grep -E '^(! |< Name\? |\* COM1 DTR off)')
  want='< Name? 
! line 8: W: waited 2 s for "NEVER", which did not come; the script went on
! line 9: "X:" is no command (S: W: H: D: Q:), so the line is a comment
! line 10: W: seconds "abc" are not a number from 1 to 32767, so the line is a comment
* COM1 DTR off, RTS off'
  [ "$got" = "$want" ] || fail "the transcript's findings: $got"
}

case_transcript-dry-run() {
  # One call, made by the Linux program and by pcpsim's dry run: their
  # transcripts, written by the one tap on the line, agree. Compared without
  # the stamps and with each way's bytes joined, since the real call's bytes
  # split into lines by its own timing: the bytes sent, the bytes received,
  # and the events and findings in order. Left out are the lines only the
  # Linux machine has (its start, the device's open and release) and the
  # modem lines, which a pseudo-terminal does not carry: it opens with DTR
  # and RTS on and shows no input change, where the virtual PC's fresh UART
  # raises them and its far side drives CTS, DSR and DCD.
  start_sim pty
  RINGMATE_TRANSCRIPT="$work/linux.log" run CALL.SCR
  expect_whole_call
  "$sim" run --transcript "$here/CALL.SCR" > "$work/dry.out" 2> "$work/dry.err" < /dev/null ||
    fail "the dry run failed: $(cat "$work/dry.err")"
  # The dry run's transcript is all before its summary's blank line.
  sed -n '/^$/q;p' "$work/dry.out" > "$work/dry.log"
  local stamp='^(\S+ \S+|\s*[0-9]+\.[0-9]{3}) ' way kind
  for way in '>' '<'; do
    for kind in linux dry; do
      sed -nE "s/$stamp\\$way //p" "$work/$kind.log" | tr -d '\n' | sed -E 's/(<hidden>)+/<hidden>/g' \
        > "$work/$kind.bytes$way"
    done
    cmp -s "$work/linux.bytes$way" "$work/dry.bytes$way" ||
      fail "the bytes \"$way\" differ: Linux $(cat "$work/linux.bytes$way"), dry run $(cat "$work/dry.bytes$way")"
  done
  for kind in linux dry; do
    sed -nE "s/$stamp([*!] )/\\2/p" "$work/$kind.log" |
      grep -vE '^\* (ringmate 1\.0 started|COM1 opened|COM1 released|COM1 (DTR|RTS|CTS|DSR|DCD|RI) )' \
        > "$work/$kind.events"
  done
  grep -qxF "* COM1 2400 8N1" "$work/dry.events" || fail "the dry run's transcript has no frame: $(cat "$work/dry.log")"
  grep -qxF "* exit code 0" "$work/dry.events" || fail "the dry run's transcript has no exit code"
  diff "$work/linux.events" "$work/dry.events" > "$work/events.diff" ||
    fail "the events differ (< Linux, > dry run): $(cat "$work/events.diff")"
  # The DTR drop of the quit is in both.
  for kind in linux dry; do
    grep -qE "$stamp\* COM1 DTR off, RTS off\$" "$work/$kind.log" || fail "$kind: no DTR drop in the transcript"
  done
}

case_minicom-holds() {
  # Debian's minicom keeps only a UUCP lock file, no flock: while it has the
  # port, ringmate must see the lock file and leave the port alone.
  have_minicom
  start_sim pty
  start_minicom
  run CALL.SCR 20
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  grep -qxF "ringmate: COM1: $line: in use by another program" "$work/err" ||
    fail "standard error does not say the port is in use: $(cat "$work/err")"
  lock_is "$minicom_pid" || fail "minicom's lock was touched: $(cat "$(lock_file)" 2> /dev/null)"
}

# A ringmate on WAIT.SCR in the background that has taken the port's lock;
# its pid in $pid. No timeout(1) in between: the signals go to ringmate
# itself.
background_run() {
  RINGMATE_COM1=$line "$prog" "$here/WAIT.SCR" > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  track "$pid" KILL
  wait_for 10 lock_is "$pid" || fail "no lock file of ringmate's: $(ls /run/lock /var/lock 2>&1 | tr '\n' ' ')"
}

case_ringmate-holds() {
  # While ringmate has the port its lock file is there, minicom refuses the
  # port, and every way out (SIGHUP, SIGTERM) removes the lock; after a
  # SIGKILL the next run takes the lock left behind as stale.
  have_minicom
  start_sim pty
  background_run
  [ "$(cat "$(lock_file)")" = "$(printf '%10d' "$pid")" ] || fail "the lock file holds \"$(od -c "$(lock_file)")\""
  [ "$(wc -c < "$(lock_file)")" = 11 ] || fail "the lock file is not ten characters and an LF"
  HOME="$work/home" TERM=vt100 timeout 20 script -qfec "minicom -D $line" "$work/minicom.log" \
    < /dev/null > /dev/null 2>&1
  grep -qa "is locked" "$work/minicom.log" || fail "minicom did not refuse the port: $(tr -cd '[:print:]\n' < "$work/minicom.log" | tail -5)"
  kill -0 "$pid" 2> /dev/null || fail "ringmate did not hold the port meanwhile"
  for sig in HUP TERM; do
    [ "$sig" = TERM ] && background_run
    kill -"$sig" "$pid"
    end_within 20 "$pid" "ringmate after SIG$sig"
    expect_rc 255
    [ -e "$(lock_file)" ] && fail "the lock file is left after SIG$sig"
  done
  background_run
  kill -KILL "$pid"
  wait "$pid" 2> /dev/null
  lock_is "$pid" || fail "no lock left behind by the killed run"
  background_run  # fails unless the stale lock was taken over
  kill -TERM "$pid"
  end_within 20 "$pid" "ringmate after the last SIGTERM"
  [ -e "$(lock_file)" ] && fail "the lock file is left after the last run"
}

case_ser2net() {
  start_sim pty --link "$work/line"
  port=$(free_port)
  ser2net -n -u -Y "connection: &c" -Y "  accepter: telnet(rfc2217),tcp,127.0.0.1,$port" \
    -Y "  connector: serialdev,$work/line,2400n81,local" > "$work/ser2net.log" 2>&1 &
  track $!
  wait_for 15 listening "$port" || abort "ser2net did not start: $(cat "$work/ser2net.log")"
  # ser2net serves a pseudo-terminal, which has no modem lines to report:
  # the port is named as one whose inputs are not wired.
  line="rfc2217://127.0.0.1:$port,local"
  run CALL.SCR
  expect_whole_call
}

case_carrier-lost() {
  # The carrier goes during the wait (3 s of real time after the answer);
  # the wait runs its time, and the carrier test after it ends the run.
  start_sim --drop-carrier $((3 * far_speed)) rfc2217
  run DROP.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event board.drop
  # A carrier that was there and went is no line that never reports it.
  grep -qF "never seen" "$work/err" && fail "standard error says the carrier was never seen"
}

case_quit() {
  start_sim rfc2217
  run CALL.SCR
  expect_whole_call
  wait_for 5 has_event_after board.answered dtr.down || fail "DTR did not fall on Q:"
  # The UART's registers reached the far side as the header's speed and 8N1.
  frame=$(events | grep '^line.format ' | tail -n 1)
  [ "$frame" = "line.format 2400 8N1" ] || fail "the line's frame was \"$frame\""
}

case_no-quit() {
  start_sim rfc2217
  run NOQUIT.SCR
  expect_rc 0
  expect_out "Command?"
  # The end of the script keeps the call: the connection closes with DTR up.
  wait_for 5 has_event_after board.answered line.close || fail "the far side saw no close"
  has_event_after board.answered dtr.down && fail "DTR fell at the end of a script without Q:"
}

case_sigterm() {
  start_sim rfc2217
  RINGMATE_COM1=$line timeout 180 "$prog" "$here/WAIT.SCR" > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  track "$pid"
  wait_for 180 out_has "Name?" || abort "the call never reached its W:120 wait"
  # The signal comes a second into the wait, its echo long written.
  sleep 1
  before=$(wc -c < "$work/out")
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  expect_rc 255
  [ "$(wc -c < "$work/out")" = "$before" ] || fail "something was written after SIGTERM"
  wait_for 5 has_event_after board.answered dtr.down || fail "the port was not released: no DTR drop"
}

case_sigterm-command() {
  # SIGTERM while a D: command runs: the command is told too, and the break
  # exit follows once it has gone; no child is left, the modem hangs up.
  start_sim rfc2217
  RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/mark" "$prog" "$here/COMMAND.SCR" \
    > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  track "$pid"
  wait_for 180 pgrep -P "$pid" > /dev/null || abort "the D: command never started"
  # The signal comes a second into the command's sleep.
  sleep 1
  kill -TERM "$pid"
  end_within 30 "$pid" "ringmate after SIGTERM during its D: command"
  expect_rc 255
  wait_for 5 has_event_after board.answered dtr.down || fail "the port was not released: no DTR drop"
  # What was told to go has a moment to be gone; what was left stays 20 s.
  wait_for 2 none_of_ours "sleep 20; echo" || fail "the command was left running"
  wait_for 2 none_of_ours "sleep 20" exact || fail "what the command started was left running"
  [ -e "$work/mark" ] && fail "the command ran to its end"
}

case_absent() {
  line="$work/no-such-device"
  run CALL.SCR 10
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  grep -qF "ringmate: COM1: $work/no-such-device: No such file or directory" "$work/err" ||
    fail "standard error does not say why"
}

case_busy() {
  start_sim pty
  flock -x "$line" sleep 60 > /dev/null 2>&1 < /dev/null &
  track $!
  wait_for 5 locked "$line" || abort "the line was not locked for the test"
  run CALL.SCR 10
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  grep -qi "busy\|in use" "$work/err" || fail "standard error does not say the port is busy"
}

case_terminal() {
  # ringmate in the foreground of a pseudo-terminal of its own (script(1)
  # makes one): the terminal's settings are the same before the run, during
  # its D: command and after it; and after a SIGTERM as well, sent a second
  # into the second run's W:120 wait. Both runs end well inside the four
  # minutes that the terminal is given.
  start_sim rfc2217
  export line work here prog
  script -qec 'stty -g > "$work/before"
    RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/during" "$prog" "$here/TERMINAL.SCR" > "$work/out" 2> "$work/err"
    echo $? > "$work/rc"
    stty -g > "$work/after"
    (for i in $(seq 1800); do grep -qaF "Name?" "$work/out2" 2>/dev/null && break; sleep 0.1; done; sleep 1
     kill -TERM "$(cat "$work/pid2")") &
    RINGMATE_COM1=$line sh -c "echo \$\$ > \"$work/pid2\"; exec \"$prog\" \"$here/WAIT.SCR\"" > "$work/out2" 2>&1
    echo $? > "$work/rc2"
    stty -g > "$work/after-term"' /dev/null < /dev/null > "$work/script.log" 2>&1 &
  local terminal_pid=$!
  track "$terminal_pid"
  end_within 240 "$terminal_pid" "the terminal with its two runs"
  rc=$(cat "$work/rc" 2> /dev/null)
  expect_rc 0
  [ -s "$work/before" ] || fail "no terminal settings read"
  for f in during after after-term; do
    cmp -s "$work/before" "$work/$f" || fail "the terminal's settings $f the run differ: $(cat "$work/$f" 2> /dev/null)"
  done
  rc=$(cat "$work/rc2" 2> /dev/null)
  expect_rc 255
}

case_keys() {
  # Keys come from the controlling terminal. A cursor key and a function key
  # (escape sequences) typed while the local modem dials are no Esc: the
  # dial goes through. An Esc typed later, once the local call is up, waits
  # for the network's connect command and ends the run there. The far side
  # at a quarter of the usual speed: the local modem's 18 s to answer are
  # 3.6 s here, room enough for the two keys.
  start_sim --speed 5 rfc2217
  export line work here prog
  mkfifo "$work/keys"
  exec 3<> "$work/keys"
  script -qec 'RINGMATE_COM1=$line "$prog" "$here/CALL.SCR" > "$work/out" 2> "$work/err"; echo $? > "$work/rc"' \
    /dev/null < "$work/keys" > "$work/script.log" 2>&1 3>&- &
  track $!
  wait_for 60 has_event local.dial || abort "the call did not reach its dial"
  printf '\033[A' >&3
  sleep 0.5
  printf '\033OP' >&3
  wait_for 60 has_event local.connect || abort "the local modem did not answer"
  printf '\033' >&3
  wait_for 90 has_file "$work/rc"
  rc=$(cat "$work/rc" 2> /dev/null)
  expect_rc 0
  expect_out " Dialing aborted ......"
  expect_event local.connect
  expect_event node.connect
  has_event board.answered && fail "the Esc was not taken"
}

case_nop-flood-wait() {
  # A server that sends IAC NOP without end from the moment "Name?" came:
  # the W:5 after it still ends on time (it ends on the first tick past its
  # 5 seconds, at most 6 after it began), and a Ctrl-C during it, a second
  # in, is the user's break at the next line.
  start_sim rfc2217
  start_peer nop-flood "Name?"
  start_run FLOOD.SCR
  start=$(peer_time flood.start) || abort "the flood never began"
  sleep 1
  kill -INT "$run_pid" 2> /dev/null
  wait_end 30
  ended=$(cat "$work/ended")
  if [ -z "$ended" ]; then
    fail "the W:5 wait did not end within 30 s of the flood"
  else
    within "$start" "$ended" 6.5 || fail "the W:5 wait ended ${elapsed}s after the flood began"
    within "$start" "$ended" 4.9 && fail "the W:5 wait ended early, ${elapsed}s after the flood began"
    echo "the W:5 wait ended ${elapsed}s after the flood began"
  fi
  expect_rc 0
  expect_out "  Control Break pressed, aborting...."
}

case_nop-flood-sigterm() {
  # The same flood: SIGTERM during the wait, a second in, ends the run at
  # once, as the system's break exit, 255.
  start_sim rfc2217
  start_peer nop-flood "Name?"
  start_run FLOOD.SCR
  peer_time flood.start > /dev/null || abort "the flood never began"
  sleep 1
  alive "$run_pid" || fail "the run ended before the signal"
  sent=$EPOCHREALTIME
  kill -TERM "$run_pid" 2> /dev/null
  wait_end 10
  ended=$(cat "$work/ended")
  if [ -z "$ended" ]; then
    fail "SIGTERM did not end the run within 10 s"
  else
    within "$sent" "$ended" 0.100 || fail "SIGTERM took ${elapsed}s to end the run"
    echo "SIGTERM ended the run in ${elapsed}s"
  fi
  expect_rc 255
}

case_sub-flood() {
  # IAC SB COM-PORT and then 32 MB that no IAC SE ever ends, during the
  # waits: ringmate's resident memory stays as it was, and standard error
  # says once that the server sent something malformed.
  start_sim rfc2217
  start_peer sub-flood "Name?" 32
  start_run FLOOD.SCR
  peer_time flood.start > /dev/null || abort "the flood never began"
  before=$(rss_kb "$run_pid") most=0
  # Sampled all through the flood and a second after it.
  for _ in $(seq 1200); do
    now=$(rss_kb "$run_pid")
    [ -n "$now" ] && [ "$now" -gt "$most" ] && most=$now
    grep -q " flood.end$" "$work/peer.log" && break
    sleep 0.1
  done
  grep -q " flood.end$" "$work/peer.log" || fail "the 32 MB were not all taken in 120 s"
  sleep 1
  now=$(rss_kb "$run_pid")
  [ -n "$now" ] && [ "$now" -gt "$most" ] && most=$now
  [ -n "$before" ] && [ $((most - before)) -le 4096 ] ||
    fail "resident memory grew from ${before:-?} kB to $most kB"
  echo "resident memory: $before kB before the flood, at most $most kB"
  [ "$(grep -c "malformed" "$work/err")" = 1 ] || fail "standard error did not say once that the peer is broken"
  grep -qF "ringmate: $line: the server sent a malformed subnegotiation" "$work/err" ||
    fail "standard error does not name the line"
  kill -TERM "$run_pid" 2> /dev/null
  wait_end 10
  expect_rc 255
}

case_carrier-never() {
  # A server that never reports the modem lines: the local modem connects,
  # the login goes out, and the first connect attempt, which tests the
  # carrier, ends the run with CARRIER LOST before its command is sent;
  # standard error says the carrier was never seen, and how to name such a
  # line.
  start_sim rfc2217
  start_peer no-modem-state
  run CALL.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event node.terminal
  grep -q ' node.connect$' "$work/sim.log" && fail "a connect command went out on a line without a carrier"
  grep -qF "ringmate: COM1: the carrier was never seen on since the port opened" "$work/err" ||
    fail "standard error does not say the carrier was never seen"
  grep -qF "(RINGMATE_COM1=$line,local)" "$work/err" || fail "standard error does not give the remedy"
}

run_cases "$@"
