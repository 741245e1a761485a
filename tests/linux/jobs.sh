#!/usr/bin/env bash
# The terminal under job control, and the keyboard while a wait does not
# read it: the real ringmate on a pseudo-terminal of its own, made by
# script(1), against the real pcpsim. Where job control is the point, the
# terminal runs an interactive bash, which the test drives by typing into
# it, as a user would: ringmate started, stopped, sent on with bg, brought
# back with fg, started with &. At each step the test reads the terminal's
# settings (stty -g on the pseudo-terminal, from outside) and ringmate's
# state (/proc/PID/stat, T for stopped).
#
#   jobs.sh CASE   (esc-wait, stop-bg, stop-fg, background-fg, fifo-break, fifo-term)
#   KEEP=1 jobs.sh CASE   keeps the run's folder (output, logs) in /tmp
set -u
prog=${RINGMATE:?set RINGMATE to the program}
sim=${PCPSIM:?set PCPSIM to pcpsim}
here=$(cd "$(dirname "$0")" && pwd)
case_name=${1:?which case}
work=$(mktemp -d)
sim_pid="" script_pid="" pid=""
cleanup() {
  exec 3>&- 2>/dev/null
  if [ -n "$pid" ] && grep -qaF -- "$prog" "/proc/$pid/cmdline" 2>/dev/null; then kill -KILL "$pid"; fi
  if [ -n "$script_pid" ]; then kill -KILL "$script_pid" 2>/dev/null; wait "$script_pid" 2>/dev/null; fi
  if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  [ -z "${KEEP:-}" ] && rm -rf "$work"
  [ -n "${KEEP:-}" ] && echo "kept $work"
}
trap cleanup EXIT
failures=0

fail() { failures=$((failures + 1)); echo "FAIL ($case_name): $*"; }
show() {
  echo "--- ringmate's output:"; od -c "$work/out" 2>/dev/null | tail -12
  echo "--- ringmate's standard error:"; cat "$work/err" 2>/dev/null
  echo "--- the terminal:"; tail -c 1500 "$work/script.log" 2>/dev/null | od -c | tail -30
  echo "--- pcpsim's log:"; tail -20 "$work/sim.log" 2>/dev/null
}

# No test may reach a real serial port of the machine it runs on.
for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done

wait_for() {
  local seconds=$1; shift
  local until=$((SECONDS + seconds))
  while ! "$@"; do
    [ $SECONDS -ge $until ] && return 1
    sleep 0.05
  done
}

has_file() { [ -s "$1" ]; }
events() { sed -n 's/^pcpsim: [0-9.]* //p' "$work/sim.log"; }
has_event() { events | grep -qxF -- "$1"; }
count_event() { events | grep -cxF -- "$1"; }
out_has() { grep -qaF -- "$1" "$work/out" 2>/dev/null; }
out_ends_with() {
  [ "$(tail -c "$(printf "$1" | wc -c)" "$work/out" | od -An -c)" = "$(printf "$1" | od -An -c)" ]
}
state() { sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1; }
stopped() { [ "$(state)" = T ]; }
running() { local s; s=$(state); [ -n "$s" ] && [ "$s" != T ] && [ "$s" != Z ]; }
gone() { ! running && ! stopped; }
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }

# The terminal's settings, read from outside its session.
modes() { stty -g -F "$tty" 2>/dev/null; }
modes_are() { [ "$(modes)" = "$1" ]; }
modes_taken() { stty -a -F "$tty" 2>/dev/null | grep -qw -- -icanon && stty -a -F "$tty" | grep -qw -- -echo; }
expect_modes() {  # WHAT EXPECTED
  local now
  now=$(modes)
  [ "$now" = "$2" ] || fail "$1: the terminal's settings are $now, expected $2"
}

start_sim() {
  "$sim" "$@" > "$work/sim.out" 2> "$work/sim.log" &
  sim_pid=$!
  wait_for 10 has_file "$work/sim.out" || { echo "pcpsim did not start"; cat "$work/sim.log"; exit 1; }
  line=$(head -n 1 "$work/sim.out")
}

# A terminal of its own (script(1)) running COMMAND, whose keys are what is
# written to descriptor 3; its path in $tty once COMMAND has written it.
start_terminal() {
  mkfifo "$work/keys"
  exec 3<> "$work/keys"
  script -qec "$1" /dev/null < "$work/keys" > "$work/script.log" 2>&1 3>&- &
  script_pid=$!
}
type_keys() { printf "$1" >&3; }
type_line() { printf '%s\n' "$1" >&3; }

# An interactive bash on the terminal, with job control, no line editing
# (readline would change the settings at each prompt) and no start-up
# files. $tty, and the shell's pid in $shell_pid.
start_shell() {
  start_terminal "env PS1='$ ' bash --norc --noprofile --noediting -i"
  type_line "tty > '$work/tty.tmp'; echo \$\$ > '$work/shell'; mv '$work/tty.tmp' '$work/tty'"
  wait_for 10 has_file "$work/tty" || { echo "the shell did not start"; show; exit 1; }
  tty=$(cat "$work/tty") shell_pid=$(cat "$work/shell")
  # The shell's own settings, at its prompt.
  wait_for 5 modes_are "$(modes)"
  shell_modes=$(modes)
}

# ringmate as the shell's job, started by the command line LINE; its pid.
start_job() {
  type_line "$1"
  wait_for 10 job_started || { fail "ringmate did not start"; show; exit 1; }
}
job_started() {
  local p
  p=$(pgrep -P "$shell_pid" | head -n 1)
  [ -n "$p" ] && grep -qaF -- "$prog" "/proc/$p/cmdline" 2>/dev/null && pid=$p
}
ringmate_line() {  # SCRIPT [REDIRECTIONS...]
  echo "RINGMATE_COM1='$line' '$prog' '$here/$1' > '$work/out' 2> '$work/err'"
}

# Over SECONDS, sampled: ringmate never stopped, the terminal never other
# than SETTINGS.
stays_running() {
  local seconds=$1 settings=$2 what=$3
  local until=$((SECONDS + seconds)) seen_stop=0 seen_modes=""
  while [ $SECONDS -lt $until ]; do
    stopped && seen_stop=1
    [ "$(modes)" = "$settings" ] || seen_modes=$(modes)
    gone && break
    sleep 0.1
  done
  [ $seen_stop = 0 ] || fail "$what: ringmate stopped (state T)"
  [ -z "$seen_modes" ] || fail "$what: the terminal's settings became $seen_modes"
}

# Ends the shell and its terminal; the settings after ringmate's end in $1
# were checked by the case.
end_shell() {
  type_line "exit"
  wait_for 10 gone_script || fail "the shell did not end"
}
gone_script() { ! kill -0 "$script_pid" 2>/dev/null; }

rc_of() { rc=""; wait_for "$1" has_file "$work/rc" || { fail "ringmate did not end within $1 s"; return; }; rc=$(cat "$work/rc"); }
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }

case $case_name in
esc-wait)
  # An Esc typed during a W: wait, which reads no keys: it is the Esc key
  # once its 50 ms are over, and the wait goes on waiting without spinning.
  start_sim --speed 20 pty
  cat > "$work/run.sh" <<EOF
stty -g > "$work/before"
tty > "$work/tty"
RINGMATE_COM1='$line' sh -c 'echo \$\$ > "$work/pid"; exec "\$0" "\$1"' "$prog" "$here/ESC.SCR" > "$work/out" 2> "$work/err"
echo \$? > "$work/rc.tmp"
stty -g > "$work/after"
mv "$work/rc.tmp" "$work/rc"
sleep 1
EOF
  start_terminal "sh '$work/run.sh'"
  wait_for 10 has_file "$work/pid" || { fail "ringmate did not start"; show; exit 1; }
  pid=$(cat "$work/pid") tty=$(cat "$work/tty")
  wait_for 60 out_has "Name?" || { fail "the call did not reach its W: wait"; show; exit 1; }
  wait_for 5 modes_taken || fail "ringmate did not take the terminal"
  sleep 0.3
  type_keys '\033'
  sleep 0.5
  a=$(cpu_ticks)
  sleep 8
  b=$(cpu_ticks) || fail "ringmate ended during its wait"
  # The exact share (at most 0.5 % of a core) is line_bench's; here, a spin
  # would take the whole of the 8 s, 800 ticks.
  [ $((b - a)) -le 40 ] || fail "ringmate used $((b - a)) ticks of processor in 8 s of the wait after an Esc"
  rc_of 30
  expect_rc 0
  out_has "  Quitting script" || fail "the script did not go on to its Q: line"
  cmp -s "$work/before" "$work/after" ||
    fail "the terminal's settings after the run differ: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
  ;;
stop-bg)
  # Stopped while the network is asked to connect, and sent on with bg: the
  # call goes on in the background, with no keys, to the script's end.
  start_sim --speed 20 pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR)"
  wait_for 10 modes_taken || fail "ringmate did not take the terminal"
  wait_for 60 has_event carrier.up || { fail "the call did not reach stage 2"; show; exit 1; }
  sleep 0.3
  kill -STOP "$pid"
  wait_for 5 stopped || fail "ringmate did not stop"
  wait_for 5 modes_are "$shell_modes"
  expect_modes "stopped" "$shell_modes"
  dials=$(count_event node.connect)
  type_line "bg"
  wait_for 5 running || fail "ringmate was not continued"
  stays_running 3 "$shell_modes" "in the background"
  type_line "wait %1; echo \$? > '$work/rc'"
  rc_of 60
  expect_rc 0
  out_has "  Quitting script" || fail "the call did not go on to the script's end"
  [ "$(count_event board.answered)" -ge 1 ] || fail "the board never answered"
  expect_modes "after the run" "$shell_modes"
  end_shell
  ;;
stop-fg)
  # Stopped while the local modem dials (it never answers here), then
  # brought back with fg: ringmate takes the terminal again, and an Esc
  # ends the run.
  start_sim --local-silent 26 pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR)"
  wait_for 10 modes_taken || fail "ringmate did not take the terminal"
  taken_modes=$(modes)
  wait_for 30 has_event local.dial || { fail "the call did not reach its dial"; show; exit 1; }
  sleep 0.3
  kill -TSTP "$pid"
  wait_for 5 stopped || fail "ringmate did not stop"
  wait_for 5 modes_are "$shell_modes"
  expect_modes "stopped" "$shell_modes"
  type_line "fg; echo \$? > '$work/rc'"
  wait_for 5 running || fail "ringmate was not continued"
  wait_for 5 modes_are "$taken_modes" || fail "ringmate did not take the terminal again: $(modes)"
  stopped && fail "ringmate stopped in the foreground"
  type_keys '\033'
  rc_of 10
  expect_rc 0
  out_has " Dialing aborted ......" || fail "the Esc did not end the dial"
  expect_modes "after the run" "$shell_modes"
  end_shell
  ;;
background-fg)
  # Started with &: it runs on without the terminal, until fg brings it to
  # the foreground, where it takes the keys and an Esc ends the run.
  start_sim --local-silent 26 pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR) &"
  wait_for 30 has_event local.dial || { fail "the call did not reach its dial"; show; exit 1; }
  stays_running 2 "$shell_modes" "started in the background"
  type_line "fg; echo \$? > '$work/rc'"
  wait_for 5 modes_taken || fail "ringmate did not take the terminal in the foreground: $(modes)"
  running || fail "ringmate is not running in the foreground (state $(state))"
  type_keys '\033'
  rc_of 10
  expect_rc 0
  out_has " Dialing aborted ......" || fail "the Esc did not end the dial"
  expect_modes "after the run" "$shell_modes"
  end_shell
  ;;
fifo-break | fifo-term)
  # The script is a FIFO nobody writes to, so its open waits. Ctrl-C there
  # is the user's break before the port is open: the start-time wait's
  # message and exit 0; a SIGTERM is the system's break exit, 255 with
  # nothing more written.
  mkfifo "$work/script.fifo"
  # The shell around ringmate ignores the terminal's Ctrl-C, as an
  # interactive one would.
  cat > "$work/run.sh" <<EOF
trap '' INT QUIT
tty > "$work/tty"
stty -g > "$work/before"
sh -c 'echo \$\$ > "$work/pid"; exec "\$0" "\$1"' "$prog" "$work/script.fifo" > "$work/out" 2> "$work/err"
echo \$? > "$work/rc.tmp"
stty -g > "$work/after"
mv "$work/rc.tmp" "$work/rc"
sleep 1
EOF
  start_terminal "sh '$work/run.sh'"
  wait_for 10 has_file "$work/pid" || { fail "ringmate did not start"; show; exit 1; }
  pid=$(cat "$work/pid") tty=$(cat "$work/tty")
  # Waiting in the open, with the banner written.
  wait_for 10 out_has "Ringmate v1.0" || fail "no banner"
  sleep 0.5
  written=$(stat -c %s "$work/out")
  if [ "$case_name" = fifo-break ]; then
    type_keys '\003'
  else
    kill -TERM "$pid"
  fi
  rc_of 10
  if [ "$case_name" = fifo-break ]; then
    expect_rc 0
    out_ends_with '\r\n\r\n\r\n\n  Control-Break Pressed, halting..\r\n\r\n' ||
      fail "the output does not end with the halting message"
  else
    expect_rc 255
    [ "$(stat -c %s "$work/out")" = "$written" ] || fail "written after the signal: $(tail -c +$((written + 1)) "$work/out" | od -c | head -3)"
  fi
  out_has "ERROR" && fail "an interrupted open was taken for a file that cannot be opened"
  [ -s "$work/err" ] && fail "standard error says: $(cat "$work/err")"
  cmp -s "$work/before" "$work/after" ||
    fail "the terminal's settings after the run differ: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
  ;;
*)
  echo "unknown case $case_name"; exit 2 ;;
esac

if [ $failures -ne 0 ]; then show; exit 1; fi
echo "$case_name: passed"
