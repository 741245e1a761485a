#!/usr/bin/env bash
# Whole calls in real time: the real ringmate against the real pcpsim, over
# a pseudo-terminal, through Debian's ser2net, and over pcpsim's own RFC 2217
# server. One case per run, so ctest can run them side by side:
#   e2e.sh CASE   (pty, transcript, transcript-findings, minicom-holds, ringmate-holds, ser2net, carrier-lost, quit, no-quit, sigterm,
#                  sigterm-command, absent, busy, terminal, keys, nop-flood-wait, nop-flood-sigterm, sub-flood,
#                  carrier-never)
# The last four put a hostile network serial port of the tests' own
# (hostile_peer.py) between ringmate and pcpsim's server.
set -u
prog=${RINGMATE:?set RINGMATE to the program}
sim=${PCPSIM:?set PCPSIM to pcpsim}
here=$(cd "$(dirname "$0")" && pwd)
case_name=${1:?which case}
work=$(mktemp -d)
sim_pid="" helper_pid="" run_pid=""
minicom_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null
  # minicom leaves its lock file behind when it is killed.
  if [ -n "$minicom_pid" ]; then
    kill "$minicom_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$minicom_pid" 2>/dev/null || break; sleep 0.1; done
    [ "$(lock_owner)" = "$minicom_pid" ] && rm -f "$(lock_file)"
  fi
  [ -n "$helper_pid" ] && pkill -P "$helper_pid" 2>/dev/null; [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- ringmate's output:"; od -c "$work/out" 2>/dev/null | tail -12
  echo "--- ringmate's standard error:"; cat "$work/err" 2>/dev/null
  echo "--- pcpsim's log:"; tail -40 "$work/sim.log" 2>/dev/null
  [ -s "$work/peer.log" ] && { echo "--- the hostile peer's log:"; tail -20 "$work/peer.log"; }
}

# No test may reach a real serial port of the machine it runs on.
for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done

# start_sim OPTIONS... MODE [MODE-ARGS...]: pcpsim in the background; its
# first line (the pseudo-terminal's path or the URL) in $line.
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

# The far side's events in order, without their times.
events() { sed -n 's/^pcpsim: [0-9.]* //p' "$work/sim.log"; }
# The events after the first EVENT.
events_after() { events | sed -n "/^$1\$/,\$p" | tail -n +2; }

# run SCRIPT [SECONDS]: ringmate on COM1 = $line; exit code in $rc.
run() {
  RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/mark" timeout "${2:-180}" "$prog" "$here/$1" \
    > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
}

expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
expect_out() { grep -qaF -- "$1" "$work/out" || fail "no \"$1\" in the output"; }
expect_event() { events | grep -qxF -- "$1" || fail "pcpsim saw no $1"; }

# What a whole call and its script show: the board's texts echoed, the
# command run, the quit's hang-up seen by the far side.
expect_whole_call() {
  expect_rc 0
  expect_out "Welcome to the Ringmate Test BBS"
  expect_out "No new messages."
  [ "$(cat "$work/mark" 2>/dev/null)" = "the command ran" ] || fail "the D: command did not run"
  expect_event board.answered
}

# start_peer MODE [TRIGGER [MEGABYTES]]: the hostile peer in front of the
# pcpsim in $line, which then names the peer.
start_peer() {
  local upstream=${line##*:}
  line=""
  python3 "$here/hostile_peer.py" "$upstream" "$@" > "$work/peer.out" 2> "$work/peer.log" &
  helper_pid=$!
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/peer.out" 2>/dev/null)
    [ -n "$line" ] && return 0
    sleep 0.1
  done
  echo "the hostile peer did not start"; cat "$work/peer.log"; exit 1
}
# The time (seconds from the epoch) of the peer's first EVENT, once it has
# come; waits up to SECONDS for it.
peer_time() {
  local t
  for _ in $(seq $((${2:-180} * 10))); do
    t=$(sed -n "s/^peer: \([0-9.]*\) $1\$/\1/p" "$work/peer.log" | head -n 1)
    [ -n "$t" ] && { echo "$t"; return 0; }
    sleep 0.1
  done
  return 1
}
# start_run SCRIPT: ringmate on COM1 = $line in the background (not with
# WAIT.SCR, whose runs the terminal case ends by name), its pid in
# $run_pid (no timeout(1) between, so signals and /proc reach ringmate itself).
# These runs are timed to their end: a ThreadSanitizer build must not add
# its second of sleep at the exit.
start_run() {
  TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0" \
    RINGMATE_COM1=$line "$prog" "$here/$1" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
}
# A process that runs still (a zombie has ended).
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}
# Waits up to SECONDS for $run_pid to end; the time it was seen gone, or
# nothing if it still runs. Then $rc holds its exit code (137 once killed).
wait_end() {
  local until=$((SECONDS + $1)) ended=""
  while alive "$run_pid"; do
    [ $SECONDS -ge "$until" ] && break
    sleep 0.002
  done
  alive "$run_pid" || ended=$EPOCHREALTIME
  [ -n "$ended" ] || kill -KILL "$run_pid" 2>/dev/null
  wait "$run_pid"
  rc=$?
  run_pid=""
  echo "$ended" > "$work/ended"
}
# The resident memory of PID, in kB.
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2>/dev/null; }
# A B LIMIT: B - A (seconds) is at most LIMIT; the difference in $elapsed.
within() {
  elapsed=$(awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }')
  awk -v e="$elapsed" -v l="$3" 'BEGIN { exit !(e <= l) }'
}
# The UUCP lock file of the line under test, and the process in it.
lock_file() { local n=${line#/dev/}; echo "/run/lock/LCK..${n//\//_}"; }
lock_owner() { cat "$(lock_file)" 2>/dev/null | tr -d ' \n'; }
have_minicom() { command -v minicom > /dev/null || { echo "minicom is not installed"; exit 77; }; }
# minicom on $line, headless under script(1), with a configuration of the
# test's own that sends the modem nothing; its pid in $minicom_pid.
start_minicom() {
  mkdir -p "$work/home"
  printf 'pu minit\npu mreset\npu mhangup\npu baudrate 2400\npu rtscts No\n' > "$work/home/.minirc.dfl"
  export line work
  { sleep 120 | HOME="$work/home" TERM=vt100 script -qfec 'minicom -D "$line"' "$work/minicom.log" > /dev/null 2>&1; } &
  helper_pid=$!
  for _ in $(seq 100); do
    minicom_pid=$(pgrep -x -f "minicom -D $line")
    [ -n "$minicom_pid" ] && [ "$(lock_owner)" = "$minicom_pid" ] && return 0
    sleep 0.1
  done
  fail "minicom did not take the port: $(tr -cd '[:print:]\n' < "$work/minicom.log" | tail -5)"; show; exit 1
}

free_port() {  # a TCP port on 127.0.0.1 that nothing listens on, by trying
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

case $case_name in
pty)
  start_sim pty
  run CALL.SCR
  expect_whole_call
  # A pseudo-terminal has no DTR; the program's hang-up reaches the far side
  # as the line's speed set to 0.
  events_after board.answered | grep -qx dtr.down || fail "no hang-up seen after the answer"
  # The command did not inherit the port.
  [ -s "$work/mark.fds" ] || fail "the command's descriptors were not listed"
  grep -qF -- "$line" "$work/mark.fds" && fail "the command inherited the port: $(cat "$work/mark.fds")"
  ;;
ser2net)
  start_sim pty --link "$work/line"
  port=$(free_port)
  ser2net -n -u -Y "connection: &c" -Y "  accepter: telnet(rfc2217),tcp,127.0.0.1,$port" \
    -Y "  connector: serialdev,$work/line,2400n81,local" > "$work/ser2net.log" 2>&1 &
  helper_pid=$!
  for _ in $(seq 50); do
    grep -q "^$(printf '%04X' "$port")" <(awk 'NR>1 {split($2,a,":"); print a[2]}' /proc/net/tcp) && break
    sleep 0.1
  done
  # ser2net serves a pseudo-terminal, which has no modem lines to report:
  # the port is named as one whose inputs are not wired.
  line="rfc2217://127.0.0.1:$port,local"
  run CALL.SCR
  expect_whole_call
  ;;
quit)
  start_sim rfc2217
  run CALL.SCR
  expect_whole_call
  events_after board.answered | grep -qx dtr.down || fail "DTR did not fall on Q:"
  # The UART's registers reached the far side as the header's speed and 8N1.
  frame=$(events | grep '^line.format ' | tail -n 1)
  [ "$frame" = "line.format 2400 8N1" ] || fail "the line's frame was \"$frame\""
  ;;
no-quit)
  start_sim rfc2217
  run NOQUIT.SCR
  expect_rc 0
  expect_out "Command?"
  # The end of the script keeps the call: the connection closes with DTR up.
  sleep 0.5
  after=$(events_after board.answered)
  echo "$after" | grep -qx line.close || fail "the far side saw no close"
  echo "$after" | grep -qx dtr.down && fail "DTR fell at the end of a script without Q:"
  ;;
carrier-lost)
  # The carrier goes during the wait; the wait runs its time, and the
  # carrier test after it ends the run.
  start_sim --drop-carrier 3 rfc2217
  run DROP.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event board.drop
  # A carrier that was there and went is no line that never reports it.
  grep -qF "never seen" "$work/err" && fail "standard error says the carrier was never seen"
  ;;
sigterm)
  start_sim rfc2217
  RINGMATE_COM1=$line timeout 180 "$prog" "$here/WAIT.SCR" > "$work/out" 2> "$work/err" < /dev/null &
  pid=$!
  for _ in $(seq 900); do
    grep -qaF "Name?" "$work/out" && break
    sleep 0.2
  done
  sleep 1
  before=$(wc -c < "$work/out")
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  expect_rc 255
  [ "$(wc -c < "$work/out")" = "$before" ] || fail "something was written after SIGTERM"
  sleep 0.5
  events_after board.answered | grep -qx dtr.down || fail "the port was not released: no DTR drop"
  ;;
sigterm-command)
  # SIGTERM while a D: command runs: the command is told too, and the break
  # exit follows once it has gone; no child is left, the modem hangs up.
  start_sim rfc2217
  RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/mark" "$prog" "$here/COMMAND.SCR" \
    > "$work/out" 2> "$work/err" < /dev/null &
  pid=$! helper_pid=$!
  for _ in $(seq 900); do
    pgrep -P "$pid" > /dev/null && break  # the command's shell is running
    sleep 0.2
  done
  sleep 1
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  expect_rc 255
  sleep 0.5
  pgrep -f "sleep 20; echo" > /dev/null && fail "the command was left running"
  pgrep -fx "sleep 20" > /dev/null && fail "what the command started was left running"
  [ -e "$work/mark" ] && fail "the command ran to its end"
  events_after board.answered | grep -qx dtr.down || fail "the port was not released: no DTR drop"
  ;;
transcript)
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
  start_sim --speed 20 pty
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
  for w in "${want[@]}"; do
    n=$(grep -nxF -- "$w" <<< "$rest" | head -n 1 | cut -d: -f1)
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
  [ "$(stat -c %a "$work/t2.log" 2>/dev/null)" = 600 ] || fail "a new transcript is readable by others"
  grep -qF "* COM1 not opened: $work/no-such-device: No such file or directory" "$work/t2.log" ||
    fail "the transcript does not say why the port did not open"
  grep -qF "* exit code 1" "$work/t2.log" || fail "the transcript has no exit code 1"
  ;;
transcript-findings)
  # The script's lines that did not do what they seem to ask go into the
  # transcript as they happen, among the bytes: a wait that timed out (after
  # the board's prompt, before the next line's bytes), the comments that look
  # like commands, and no plain comment; standard output is as ever.
  start_sim --speed 20 pty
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
  ;;
minicom-holds)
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
  [ "$(lock_owner)" = "$minicom_pid" ] || fail "minicom's lock was touched: $(cat "$(lock_file)" 2>/dev/null)"
  ;;
ringmate-holds)
  # While ringmate has the port its lock file is there, minicom refuses the
  # port, and every way out (SIGHUP, SIGTERM) removes the lock; after a
  # SIGKILL the next run takes the lock left behind as stale.
  have_minicom
  start_sim --speed 20 pty
  background_run() {
    # No timeout(1) in between: the signals go to ringmate itself.
    RINGMATE_COM1=$line "$prog" "$here/WAIT.SCR" > "$work/out" 2> "$work/err" < /dev/null &
    pid=$! helper_pid=$!
    for _ in $(seq 100); do [ "$(lock_owner)" = "$pid" ] && return 0; sleep 0.1; done
    fail "no lock file of ringmate's: $(ls /run/lock /var/lock 2>&1 | tr '\n' ' ')"
  }
  background_run
  [ "$(cat "$(lock_file)")" = "$(printf '%10d' "$pid")" ] || fail "the lock file holds \"$(od -c "$(lock_file)")\""
  [ "$(wc -c < "$(lock_file)")" = 11 ] || fail "the lock file is not ten characters and an LF"
  HOME="$work/home" TERM=vt100 timeout 20 script -qfec "minicom -D $line" "$work/minicom.log" \
    < /dev/null > /dev/null 2>&1
  grep -qa "is locked" "$work/minicom.log" || fail "minicom did not refuse the port: $(tr -cd '[:print:]\n' < "$work/minicom.log" | tail -5)"
  kill -0 "$pid" 2>/dev/null || fail "ringmate did not hold the port meanwhile"
  for sig in HUP TERM; do
    [ "$sig" = TERM ] && background_run
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    expect_rc 255
    [ -e "$(lock_file)" ] && fail "the lock file is left after SIG$sig"
  done
  background_run
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  [ "$(lock_owner)" = "$pid" ] || fail "no lock left behind by the killed run"
  background_run  # fails unless the stale lock was taken over
  kill -TERM "$pid"
  wait "$pid"
  [ -e "$(lock_file)" ] && fail "the lock file is left after the last run"
  ;;
absent)
  line="$work/no-such-device"
  run CALL.SCR 10
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  grep -qF "ringmate: COM1: $work/no-such-device: No such file or directory" "$work/err" ||
    fail "standard error does not say why"
  ;;
nop-flood-wait)
  # A server that sends IAC NOP without end from the moment "Name?" came:
  # the W:5 after it still ends on time (it ends on the first tick past its
  # 5 seconds, at most 6 after it began), and a Ctrl-C during it is the
  # user's break at the next line.
  start_sim rfc2217
  start_peer nop-flood "Name?"
  start_run FLOOD.SCR
  start=$(peer_time flood.start) || { fail "the flood never began"; show; exit 1; }
  sleep 1
  kill -INT "$run_pid" 2>/dev/null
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
  ;;
nop-flood-sigterm)
  # The same flood: SIGTERM during the wait ends the run at once, as the
  # system's break exit, 255.
  start_sim rfc2217
  start_peer nop-flood "Name?"
  start_run FLOOD.SCR
  peer_time flood.start > /dev/null || { fail "the flood never began"; show; exit 1; }
  sleep 1
  alive "$run_pid" || fail "the run ended before the signal"
  sent=$EPOCHREALTIME
  kill -TERM "$run_pid" 2>/dev/null
  wait_end 10
  ended=$(cat "$work/ended")
  if [ -z "$ended" ]; then
    fail "SIGTERM did not end the run within 10 s"
  else
    within "$sent" "$ended" 0.100 || fail "SIGTERM took ${elapsed}s to end the run"
    echo "SIGTERM ended the run in ${elapsed}s"
  fi
  expect_rc 255
  ;;
sub-flood)
  # IAC SB COM-PORT and then 32 MB that no IAC SE ever ends, during the
  # waits: ringmate's resident memory stays as it was, and standard error
  # says once that the server sent something malformed.
  start_sim rfc2217
  start_peer sub-flood "Name?" 32
  start_run FLOOD.SCR
  peer_time flood.start > /dev/null || { fail "the flood never began"; show; exit 1; }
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
  kill -TERM "$run_pid" 2>/dev/null
  wait_end 10
  expect_rc 255
  ;;
carrier-never)
  # A server that never reports the modem lines: the call goes through
  # and the first W: ends it with CARRIER LOST, as before; standard error
  # says the carrier was never seen, and how to name such a line.
  start_sim rfc2217
  start_peer no-modem-state
  run CALL.SCR
  expect_rc 1
  expect_out "  CARRIER LOST"
  expect_event node.connect
  grep -qF "ringmate: COM1: the carrier was never seen on since the port opened" "$work/err" ||
    fail "standard error does not say the carrier was never seen"
  grep -qF "(RINGMATE_COM1=$line,local)" "$work/err" || fail "standard error does not give the remedy"
  ;;
busy)
  start_sim pty
  flock -x "$line" sleep 60 > /dev/null 2>&1 < /dev/null &
  helper_pid=$!
  sleep 0.3
  run CALL.SCR 10
  expect_rc 1
  expect_out "    ERROR opening COM port 1"
  grep -qi "busy\|in use" "$work/err" || fail "standard error does not say the port is busy"
  ;;
terminal)
  # ringmate in the foreground of a pseudo-terminal of its own (script(1)
  # makes one): the terminal's settings are the same before the run, during
  # its D: command and after it; and after a SIGTERM as well.
  start_sim rfc2217
  export line work here prog
  script -qec 'stty -g > "$work/before"
    RINGMATE_COM1=$line RINGMATE_E2E_MARK="$work/during" "$prog" "$here/TERMINAL.SCR" > "$work/out" 2> "$work/err"
    echo $? > "$work/rc"
    stty -g > "$work/after"
    (while ! grep -qaF "Name?" "$work/out2" 2>/dev/null; do sleep 0.2; done; sleep 1
     pkill -TERM -f "ringmate $here/WAIT.SCR") &
    RINGMATE_COM1=$line "$prog" "$here/WAIT.SCR" > "$work/out2" 2>&1
    echo $? > "$work/rc2"
    stty -g > "$work/after-term"' /dev/null < /dev/null > "$work/script.log" 2>&1
  rc=$(cat "$work/rc" 2>/dev/null)
  expect_rc 0
  [ -s "$work/before" ] || fail "no terminal settings read"
  for f in during after after-term; do
    cmp -s "$work/before" "$work/$f" || fail "the terminal's settings $f the run differ: $(cat "$work/$f" 2>/dev/null)"
  done
  rc=$(cat "$work/rc2" 2>/dev/null)
  expect_rc 255
  ;;
keys)
  # Keys come from the controlling terminal. A cursor key and a function key
  # (escape sequences) typed while the local modem dials are no Esc: the
  # dial goes through. An Esc typed later, while the network is asked to
  # connect, ends the run.
  start_sim rfc2217
  export line work here prog
  { sleep 4; printf '\033[A'; sleep 1; printf '\033OP'; sleep 18; printf '\033'; sleep 30; } |
    script -qec 'RINGMATE_COM1=$line "$prog" "$here/CALL.SCR" > "$work/out" 2> "$work/err"; echo $? > "$work/rc"' \
      /dev/null > "$work/script.log" 2>&1 &
  helper_pid=$!
  for _ in $(seq 900); do [ -s "$work/rc" ] && break; sleep 0.1; done
  rc=$(cat "$work/rc" 2>/dev/null)
  expect_rc 0
  expect_out " Dialing aborted ......"
  expect_event local.connect
  expect_event node.connect
  events | grep -qx board.answered && fail "the Esc was not taken"
  ;;
*)
  echo "unknown case $case_name"; exit 2 ;;
esac

if [ $failures -ne 0 ]; then show; exit 1; fi
echo "$case_name: passed"
