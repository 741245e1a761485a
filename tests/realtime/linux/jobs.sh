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
#   jobs.sh [CASE...]   the cases are the case_ functions below (jobs.sh --cases)
#   KEEP=1 jobs.sh CASE   keeps the run's folder (output, logs) in /tmp
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

pid="" script_pid=""
state() { sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1; }
stopped() { [ "$(state)" = T ]; }
running() { local s; s=$(state); [ -n "$s" ] && [ "$s" != T ] && [ "$s" != Z ]; }
ended() { ! running && ! stopped; }

# The terminal's settings, read from outside its session.
modes() { stty -g -F "$tty" 2>/dev/null; }
modes_are() { [ "$(modes)" = "$1" ]; }
modes_taken() { stty -a -F "$tty" 2>/dev/null | grep -qw -- -icanon && stty -a -F "$tty" | grep -qw -- -echo; }
expect_modes() {  # WHAT EXPECTED
  local now
  now=$(modes)
  [ "$now" = "$2" ] || fail "$1: the terminal's settings are $now, expected $2"
}

# A terminal of its own (script(1)) running COMMAND, whose keys are what is
# written to descriptor 3; its path in $tty once COMMAND has written it.
start_terminal() {
  mkfifo "$work/keys"
  exec 3<> "$work/keys"
  script -qec "$1" /dev/null < "$work/keys" > "$work/script.log" 2>&1 3>&- &
  script_pid=$!
  track "$script_pid" KILL
}
type_keys() { printf "$1" >&3; }
type_line() { printf '%s\n' "$1" >&3; }

# An interactive bash on the terminal, with job control, no line editing
# (readline would change the settings at each prompt) and no start-up
# files. $tty, and the shell's pid in $shell_pid.
start_shell() {
  start_terminal "env PS1='$ ' bash --norc --noprofile --noediting -i"
  local typed="tty > '$work/tty.tmp'; echo \$\$ > '$work/shell'; mv '$work/tty.tmp' '$work/tty'"
  type_line "$typed"
  wait_for 10 has_file "$work/tty" || abort "the shell did not start"
  tty=$(cat "$work/tty") shell_pid=$(cat "$work/shell")
  # The shell's own settings, at its prompt: the second, once that line ran.
  wait_for 5 prompts_at_least 2 "$typed"
  shell_modes=$(modes)
}
# prompts_at_least N TYPED: the terminal shows N of the shell's prompts, not
# counting the echo of the line TYPED (which has a "$ " of its own).
prompts_at_least() {
  local shown
  shown=$(tr -d '\r\n' < "$work/script.log" 2>/dev/null)
  shown=${shown//"$2"/}
  [ "$(grep -o '\$ ' <<< "$shown" | wc -l)" -ge "$1" ]
}

# ringmate as the shell's job, started by the command line LINE; its pid.
start_job() {
  type_line "$1"
  wait_for 10 job_started || abort "ringmate did not start"
  track "$pid" KILL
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
    ended && break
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

case_esc-wait() {
  # An Esc typed during a W: wait, which reads no keys: it is the Esc key
  # once its 50 ms are over, and the wait goes on waiting without spinning.
  start_sim pty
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
  wait_for 10 has_file "$work/pid" || abort "ringmate did not start"
  pid=$(cat "$work/pid") tty=$(cat "$work/tty")
  track "$pid" KILL
  wait_for 60 out_has "Name?" || abort "the call did not reach its W: wait"
  wait_for 5 modes_taken || fail "ringmate did not take the terminal"
  # The Esc a moment into the wait; its 50 ms over, the processor time of
  # 8 s of waiting, measured: no condition ends that span.
  sleep 0.3
  type_keys '\033'
  sleep 0.5
  a=$(cpu_ticks "$pid")
  sleep 8
  b=$(cpu_ticks "$pid") || fail "ringmate ended during its wait"
  # The exact share (at most 0.5 % of a core) is line_bench's; here, a spin
  # would take the whole of the 8 s, 800 ticks.
  [ $((b - a)) -le 40 ] || fail "ringmate used $((b - a)) ticks of processor in 8 s of the wait after an Esc"
  rc_of 30
  expect_rc 0
  out_has "  Quitting script" || fail "the script did not go on to its Q: line"
  cmp -s "$work/before" "$work/after" ||
    fail "the terminal's settings after the run differ: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
}

case_stop-bg() {
  # Stopped while the network is asked to connect, and sent on with bg: the
  # call goes on in the background, with no keys, to the script's end.
  start_sim pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR)"
  wait_for 10 modes_taken || fail "ringmate did not take the terminal"
  wait_for 60 has_event carrier.up || abort "the call did not reach stage 2"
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
}

case_stop-fg() {
  # Stopped while the local modem dials (it never answers here), then
  # brought back with fg: ringmate takes the terminal again, and an Esc
  # ends the run.
  start_sim --local-silent 26 pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR)"
  wait_for 10 modes_taken || fail "ringmate did not take the terminal"
  taken_modes=$(modes)
  wait_for 30 has_event local.dial || abort "the call did not reach its dial"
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
}

case_background-fg() {
  # Started with &: it runs on without the terminal, until fg brings it to
  # the foreground, where it takes the keys and an Esc ends the run.
  start_sim --local-silent 26 pty
  start_shell
  start_job "$(ringmate_line JOBS.SCR) &"
  wait_for 30 has_event local.dial || abort "the call did not reach its dial"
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
}

fifo_case() {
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
  wait_for 10 has_file "$work/pid" || abort "ringmate did not start"
  pid=$(cat "$work/pid") tty=$(cat "$work/tty")
  track "$pid" KILL
  # Waiting in the open, with the banner written.
  wait_for 10 out_has "Ringmate v1.0" || fail "no banner"
  sleep 0.5
  written=$(stat -c %s "$work/out")
  if [ "$1" = break ]; then
    type_keys '\003'
  else
    kill -TERM "$pid"
  fi
  rc_of 10
  if [ "$1" = break ]; then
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
}
case_fifo-break() { fifo_case break; }
case_fifo-term() { fifo_case term; }

run_cases "$@"
