#!/usr/bin/env bash
# Signals and a vanishing device, with the real ringmate against the real
# pcpsim, whose far side runs 20 times faster than real time so that a whole
# call takes seconds. ringmate runs under script(1), in the foreground of a
# terminal of its own, as a user would start it.
#
#   signals.sh SEED...     one run per seed (replay a failure with its seed)
#   signals.sh A-B-C...    seeds A, B, C ... side by side: the cases ctest
#                          runs, the 100 seeds dealt out over $signal_tests
#   signals.sh vanish-stage1 | vanish-stage3 | vanish-wait
#   signals.sh --cases     lists the cases
#   KEEP=1 signals.sh ...  keeps each run's folder (output, logs) in /tmp
#
# A seed picks the signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT), the moment
# (during stage 1, 2 or 3 of the dial, during a W: wait, during a D:
# command), how it comes (a key typed at the terminal, for SIGINT and
# SIGQUIT, or kill), the line (pcpsim's RFC 2217 server, whose DTR is real,
# or its pseudo-terminal, which ringmate locks) and a delay within the
# moment. Every run must end as documented: the exit code and the output,
# the terminal's settings as before, DTR dropped as the far side sees it,
# the device's lock given back, no process left behind.
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
patience=60  # seconds a run may take at most once its signal came: past it, a hang
signal_runs=100 signal_tests=5

# The seeds dealt out in turn over the tests, so each gets a mix of short
# and long moments; a test's seeds run side by side, since they mostly wait.
list_cases() {
  local group
  for ((group = 1; group <= signal_tests; group++)); do
    seq -s - "$group" "$signal_tests" "$signal_runs"
  done
  case_functions
}
other_case() {
  [[ $1 =~ ^[0-9]+(-[0-9]+)*$ ]] || return 2
  side_by_side one_run ${1//-/ }
}

pid="" script_pid=""
stopped() { stopped_pid "$pid"; }
signal_pending() { grep -q '^ShdPnd:.*[1-9a-f]' "/proc/$pid/status" 2>/dev/null; }
has_child() { pgrep -P "$pid" > /dev/null; }
children_gone() { for c in $children; do alive "$c" && return 1; done; return 0; }

# start_ringmate SCRIPT: ringmate on COM1 = $line, in the foreground of the
# terminal script(1) makes, whose input is the pipe on descriptor 3 (the
# keys). The terminal's settings are read just before the run and just
# after it; the shell around ringmate ignores the terminal's Ctrl-C and
# Ctrl-\, as an interactive shell would. The script's D: command waits on
# the FIFO $work/release until the test lets it end (release_command), so
# no load can carry it to its end before its signal comes. ringmate's pid
# in $pid, the session's in $sid.
start_ringmate() {
  mkfifo "$work/keys" "$work/go" "$work/release"
  exec 3<> "$work/keys"
  cat > "$work/run.sh" <<EOF
ulimit -c 0
trap '' INT QUIT
echo \$\$ > "$work/sid"
stty -g > "$work/before"
RINGMATE_COM1='$line' RINGMATE_E2E_MARK="$work/mark" RINGMATE_E2E_RELEASE="$work/release" sh -c 'echo \$\$ > "$work/pid"; exec "\$0" "\$1"' \\
  "$prog" "$here/$1" > "$work/out" 2> "$work/err"
echo \$? > "$work/rc.tmp"
stty -g > "$work/after"
mv "$work/rc.tmp" "$work/rc"
# The session stays until the test has looked for what was left in it: its
# end would hang up the terminal, and that would end a leftover as well.
read -r _ < "$work/go"
EOF
  script -qec "sh '$work/run.sh'" /dev/null < "$work/keys" > "$work/script.log" 2>&1 3>&- &
  script_pid=$!
  track "$script_pid" KILL
  wait_for 10 has_file "$work/pid" || abort "ringmate did not start"
  pid=$(cat "$work/pid") sid=$(cat "$work/sid")
  track "$pid" KILL
}

# Lets the D: command end, now or whenever it comes: the line waits in the
# FIFO, which stays open (both ways, so this never blocks) to the case's end.
release_command() {
  exec 5<> "$work/release"
  echo >&5
}

# After the run: its exit code in $rc; the terminal as before; nothing left
# of its session.
finish_ringmate() {
  local bound=$1
  rc=""
  if ! wait_for "$bound" has_file "$work/rc"; then
    fail "ringmate did not end within $bound s"
    kill -KILL "$pid" 2>/dev/null
    wait_for 5 has_file "$work/rc"
  fi
  rc=$(cat "$work/rc" 2>/dev/null)
  [ -s "$work/before" ] || fail "no terminal settings read before the run"
  cmp -s "$work/before" "$work/after" ||
    fail "the terminal's settings after the run differ: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
  local left
  # A zombie has ended; one whose parent went first waits for init to reap it.
  left=$(ps -s "$sid" -o pid=,ppid=,stat=,args= | awk -v sid="$sid" '$1 != sid && $3 !~ /^Z/')
  if [ -n "$left" ]; then
    fail "left running in ringmate's session: $(echo $left)"
    for p in $(echo "$left" | awk '{print $1}'); do kill -KILL "$p" 2>/dev/null; done
  fi
  # Opened both ways, so it never blocks, even if the session is gone; and
  # held open until the session has ended, so the line waits in the pipe for
  # a reader that has not opened it yet.
  local ringmate_rc=$rc
  exec 4<> "$work/go"
  echo >&4
  end_within 10 "$script_pid" "ringmate's session, told to go," 2>/dev/null
  exec 4>&-
  rc=$ringmate_rc
}

# ---- One seeded run -----------------------------------------------------------

signals=(INT TERM HUP QUIT)
moments=(stage1 stage2 stage3 wait command)

one_run() {
  local seed=$1
  local i=$((seed - 1))
  local hash=$(((seed * 2654435761 + 40503) % 4294967296))
  local sig=${signals[i % 4]} moment=${moments[i / 4 % 5]}
  local kind=$((i / 20 % 2 == 0 ? 0 : 1)) how=kill
  local line_kind=rfc2217
  [ $kind = 1 ] && line_kind=pty
  case $sig in INT | QUIT) [ $((i / 40 % 2)) = 0 ] && how=key ;; esac
  # How long after the moment's start the signal comes, in milliseconds:
  # well inside the moment at this speed.
  local most
  case $moment in
  stage1) most=500 ;;   # the local modem's answer: 18 s of far time, 0.9 s here
  stage2) most=6000 ;;  # the login and the connect command
  stage3) most=5000 ;;  # the outdial modem's reset, prompt and dial
  wait) most=3000 ;;    # a W: wait of 8 seconds: 4.9 s to spare
  command) most=2000 ;; # a D: command that ends when the test lets it
  esac
  local delay=$((hash / 256 % most + 100))
  # What the documentation says of this signal at this moment.
  local expect=break-exit
  [ $sig = INT ] && expect=ctrl-break
  # The terminal's signals are the command's while it runs: a key ends the
  # command, and ringmate, which ignores them meanwhile, goes on.
  case $moment/$sig in command/INT | command/QUIT) expect=goes-on ;; esac
  label="seed $seed: SIG$sig ($how) during $moment +${delay} ms on $line_kind"
  echo "$label"

  start_sim "$line_kind"
  start_ringmate SIGNALS.SCR
  # Only the command's own moment holds the command: a run that reaches it
  # from another moment finds it ending at once.
  [ $moment = command ] || release_command

  # The moment's start.
  local started=0
  case $moment in
  stage1) wait_for 60 has_event local.dial && started=1 ;;
  stage2) wait_for 60 has_event carrier.up && started=1 ;;
  stage3) wait_for 60 has_event node.connected && started=1 ;;
  wait) wait_for 60 out_has "Name?" && started=1 ;;
  command) wait_for 60 has_child && started=1 ;;
  esac
  [ $started = 1 ] || abort "the run never reached its moment"
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"

  # The signal comes while ringmate stands still, so what it wrote before
  # and what the far side saw before are known exactly.
  kill -STOP "$pid"
  wait_for 5 stopped || fail "ringmate did not stop for the signal"
  local written downs children=""
  written=$(stat -c %s "$work/out")
  downs=$(count_event dtr.down)
  # The command's shell and what it runs.
  children=$(pgrep -P "$pid"; for c in $(pgrep -P "$pid"); do pgrep -P "$c"; done)
  children=$(echo $children)
  if [ "$line_kind" = pty ] && flock -n -x "$line" true 2>/dev/null; then
    fail "the line was not locked while ringmate ran"
  fi
  if [ $how = key ]; then
    case $sig in INT) printf '\003' >&3 ;; QUIT) printf '\034' >&3 ;; esac
  else
    kill -"$sig" "$pid"
  fi
  if [ $expect != goes-on ]; then
    wait_for 5 signal_pending || fail "the signal did not reach ringmate"
  elif [ $how = key ]; then
    wait_for 5 children_gone || fail "the terminal's signal did not end the command"
  fi
  kill -CONT "$pid"
  # A command the signal leaves alone runs to its end now; one the signal
  # ends is never let go: left alive, it is found running in the session.
  [ $expect = goes-on ] && release_command
  finish_ringmate "$patience"

  # What the documentation says of this signal at this moment.
  case $expect in
  goes-on)
    expect_rc 0
    out_has "  Quitting script" || fail "the script did not go on to its Q: line"
    out_has "Control Break" && fail "a Ctrl-Break was taken from a signal meant for the command"
    if [ $how = key ]; then
      [ -e "$work/mark" ] && fail "the command was not ended by the terminal's signal"
    else
      [ -e "$work/mark" ] || fail "the command did not run to its end"
    fi
    ;;
  ctrl-break)
    expect_rc 0
    out_ends_with '\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n' ||
      fail "the output does not end with the Ctrl-Break message"
    [ "$(grep -caF "Control Break pressed" "$work/out")" = 1 ] || fail "the Ctrl-Break message is not there once"
    out_has "  Quitting script" && fail "the script went on after the Ctrl-Break"
    [ -e "$work/mark" ] && fail "the D: command ran after the Ctrl-Break"
    ;;
  break-exit)
    expect_rc 255
    local now
    now=$(stat -c %s "$work/out")
    # One echo already on its way out may still land; nothing of the
    # program's own.
    [ "$now" -le $((written + 1)) ] || fail "written after the signal: $(tail -c +$((written + 1)) "$work/out" | od -c | head -3)"
    [ -e "$work/mark" ] && fail "the D: command ran to its end after the signal"
    ;;
  esac
  # The command's processes of the moment, if any, are gone.
  children_gone || fail "the command's processes were left running: $children"
  # The far side saw the hang-up; on the pseudo-terminal the lock is given
  # back with the device.
  wait_for 5 has_event line.close || fail "the far side saw no close"
  if [ "$line_kind" = rfc2217 ]; then
    [ "$(count_event dtr.down)" -gt "$downs" ] || fail "the far side saw no DTR drop after the signal"
  else
    flock -n -x "$line" true || fail "the line is still locked after the run"
  fi
  [ $failures -ne 0 ] && echo "replay: signals.sh $seed"
}

# ---- The device vanishing ------------------------------------------------------

# Processor time over a few seconds of waiting after the loss: a busy loop
# would take all of it.
expect_idle() {
  local a b
  a=$(cpu_ticks "$pid")
  # A span of waiting, measured: no condition ends it.
  sleep 4
  b=$(cpu_ticks "$pid") || { fail "ringmate ended while it should wait"; return; }
  [ $((b - a)) -le 40 ] || fail "ringmate used $((b - a)) ticks of processor in 4 s after the loss"
}

vanish() {
  local moment=$1
  start_sim pty
  local started=0
  case $moment in
  stage1)
    start_ringmate SIGNALS.SCR
    wait_for 60 has_event local.dial && started=1 ;;
  stage3)
    start_ringmate SIGNALS.SCR
    wait_for 60 has_event outdial.dial && started=1 ;;
  wait)
    start_ringmate DROP.SCR
    wait_for 60 out_has "Name?" && started=1 ;;
  esac
  [ $started = 1 ] || abort "the run never reached its moment"
  # The line goes a moment into the stage, and the run has a moment to meet
  # its loss before its processor time is measured.
  sleep 0.3
  # The pseudo-terminal's master goes with pcpsim.
  kill -KILL "$sim_pid"
  wait "$sim_pid" 2>/dev/null
  sleep 0.5
  case $moment in
  stage1)
    # The local call does not look at the carrier: it waits its time and
    # tries again, into a line that is gone, until its retries run out. It
    # waits without spinning, and a SIGTERM ends it as always.
    expect_idle
    kill -0 "$pid" 2>/dev/null || fail "ringmate ended in the dial stage"
    kill -TERM "$pid"
    finish_ringmate 10
    expect_rc 255
    ;;
  stage3)
    # Stage 3 looks at the carrier before each dial: once the dial's wait
    # has ended (50 s at most), the next attempt ends the run with CARRIER
    # LOST, and no dial goes into the line that is gone.
    finish_ringmate 70
    expect_rc 1
    out_ends_with '\r\n  CARRIER LOST\r\n\r\n' || fail "the output does not end with CARRIER LOST"
    ;;
  wait)
    # The wait runs its time, and the carrier test after it ends the run.
    expect_idle
    finish_ringmate 30
    expect_rc 1
    out_ends_with '\r\n  CARRIER LOST\r\n\r\n' || fail "the output does not end with CARRIER LOST"
    ;;
  esac
}

case_vanish-stage1() { vanish stage1; }
case_vanish-stage3() { vanish stage3; }
case_vanish-wait() { vanish wait; }

run_cases "$@"
