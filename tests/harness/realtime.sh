# The harness of the real-time tests: the shell scripts under tests/ that run
# the real programs (ringmate, RINGMATE.COM in DOSBox, pcpsim, Debian's
# servers) in real time. A script sets `set -u`, sources this file, defines
# each of its cases as a function named case_NAME, and ends with
# `run_cases "$@"`:
#
#   SCRIPT                 runs every case, one after another
#   SCRIPT CASE...         runs those cases
#   SCRIPT --cases         lists the cases, one a line: CMake registers a test
#                          for each (cmake/RealTimeTests.cmake), so a case is
#                          named once, at its function
#   KEEP=1 SCRIPT ...      keeps each case's work folder and says where
#
# The cases are the case_ functions in the order the script defines them. A
# script whose cases are made up (seeds dealt out over several tests) says
# so with list_cases and other_case functions of its own (see run_cases).
#
# Each case runs in a subshell of its own with a fresh work folder ($work),
# its processes ended and the folder removed when it ends, however it ends;
# `abort` ends it at once. The ports COM1 to COM4 name nothing there, so no
# test reaches a real serial port of the machine it runs on. The programs
# come from the environment: RINGMATE, PCPSIM, RINGMATE_COM and VECTORS_COM
# ($prog, $sim, $com, $vectors).
#
# pcpsim's far side runs $far_speed times faster than real time unless a
# case says otherwise (start_sim --speed F); a case that needs real time says
# why where it asks for it. Waits are for a condition, with a limit
# (wait_for), never a sleep that hopes.

harness=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
prog=${RINGMATE:-}
sim=${PCPSIM:-}
com=${RINGMATE_COM:-}
vectors=${VECTORS_COM:-}
far_speed=20
# Debian's python3, which install-deps installs, for the cases' Python
# peers: a python3 ahead of it on PATH (a version manager's shim) can take
# seconds to start, and those cases give a peer five.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
. "$harness/verdict.sh"
. "$harness/burst.sh"
# The Linux program's summary line at its end is told by cases of its own;
# elsewhere it would be one more line in every standard error a case reads
# whole. A case that wants it says so (RINGMATE_SUMMARY unset, or 1).
export RINGMATE_SUMMARY=${RINGMATE_SUMMARY:-0}
. "$harness/dosbox.sh"

# ---- Cases --------------------------------------------------------------------

# The case_ functions of the script, in the order they stand in it.
case_functions() { sed -n 's/^case_\([A-Za-z0-9_-]*\)() *{.*/\1/p' "$0"; }

# run_cases ARG...: each ARG a case, run in turn in a subshell of its own.
# An ARG that names no case_ function goes to the script's other_case
# function, if it has one, which runs it or returns 2 for a name it does not
# know; list_cases, if the script has it, lists all its cases.
run_cases() {
  if [ "${1:-}" = --cases ]; then
    if declare -F list_cases > /dev/null; then list_cases; else case_functions; fi
    exit 0
  fi
  local names=("$@") name bad=0 status
  if [ ${#names[@]} = 0 ]; then
    mapfile -t names < <(if declare -F list_cases > /dev/null; then list_cases; else case_functions; fi)
  fi
  for name in "${names[@]}"; do
    status=2
    if declare -F "case_$name" > /dev/null; then
      one_case "$name" "case_$name"
      status=$?
    elif declare -F other_case > /dev/null; then
      other_case "$name"
      status=$?
    fi
    if [ $status = 2 ]; then echo "unknown case $name"; exit 2; fi
    [ $status = 77 ] && [ ${#names[@]} = 1 ] && exit 77
    [ $status = 0 ] || [ $status = 77 ] || bad=1
  done
  exit $bad
}

# one_case LABEL COMMAND...: COMMAND as one case, in a subshell with a work
# folder of its own (the script's setup_case function, if it has one, runs
# first there); 0 when it passed, 77 when it was skipped, 1 otherwise.
one_case() {
  (
    label=$1
    shift
    failures=0
    begin_work
    trap end_work EXIT
    declare -F setup_case > /dev/null && setup_case
    "$@"
    if [ $failures -ne 0 ]; then show; exit 1; fi
    echo "$label: passed"
  )
}

# side_by_side FUNCTION ARG...: FUNCTION ARG for each ARG, all at once, each
# as a case of its own (see one_case, LABEL ARG); their reports in the order
# of the ARGs. For runs that mostly wait: the machine has cores to spare.
side_by_side() {
  local function=$1 arg i=0 bad=0 reports
  shift
  reports=$(mktemp -d)
  local pids=()
  # Each case writes its own status down: a wait for a child that the shell
  # has already reaped (as under a sanitizer's slow exits) says "not a child"
  # and gives 127, whatever the case did.
  for arg in "$@"; do
    { one_case "$arg" "$function" "$arg"; echo $? > "$reports/$i.rc"; } > "$reports/$i" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" 2> /dev/null
    [ "$(cat "$reports/$i.rc" 2> /dev/null)" = 0 ] || bad=1
    cat "$reports/$i"
  done
  rm -rf "$reports"
  return $bad
}

# ---- The work folder and what runs in it --------------------------------------

tracked=()
begin_work() {
  work=$(mktemp -d)
  out=$work/out
  tracked=()
  local n
  for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done
}

# track PID [SIGNAL]: PID is ended with SIGNAL (TERM unless given), and its
# children with it, when the case ends. Its start time is kept with it: this
# machine's PIDs go round quickly while cases run side by side, and a PID
# whose process has ended may name another case's process by then.
track() { tracked+=("$1:${2:-TERM}:$(started_at "$1")"); }

# The case's own ending (a function `cleanup_case`, if the script has one),
# then every process it tracks, the last started first; then the folder.
end_work() {
  exec 3>&- 2> /dev/null
  declare -F cleanup_case > /dev/null && cleanup_case
  local i entry pid signal since
  for ((i = ${#tracked[@]} - 1; i >= 0; i--)); do
    entry=${tracked[$i]} pid=${entry%%:*} since=${entry##*:}
    signal=${entry#*:} signal=${signal%%:*}
    if ! alive "$pid" || [ -z "$since" ] || [ "$(started_at "$pid")" != "$since" ]; then
      wait "$pid" 2> /dev/null
      continue
    fi
    pkill -"$signal" -P "$pid" 2> /dev/null
    kill -"$signal" "$pid" 2> /dev/null
    wait_for 5 gone "$pid" || kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  tracked=()
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

# ---- Reporting ----------------------------------------------------------------

# fail (tests/harness/verdict.sh) counts a failure and says it.
# Ends the case at once: what it knows is enough to say it failed.
abort() { fail "$*"; show; exit 1; }
# Ends the case as skipped: what it needs is not on this machine.
skip() { echo "skipped ($label): $*"; failures=0; trap - EXIT; end_work; exit 77; }

# What there is to see of a failed case: the files it made that show most.
show() {
  show_file "the program's output" "od -c" 16 "$out"
  show_file "the program's standard error" cat 40 "$work/err"
  show_file "the terminal" "od -c" 30 "$work/script.log"
  show_file "pcpsim's log" cat 40 "$work/sim.log"
  show_file "the hostile peer's log" cat 20 "$work/peer.log"
  show_file "the board's log" cat 20 "$work/board.log"
  show_file "socat" cat 10 "$work/socat.log"
  show_file "the keys struck" cat 10 "${c:-$work}/KEYS.TXT"
  [ -n "${c:-}" ] && [ -s "$c/dosbox.log" ] &&
    { echo "--- DOSBox's log:"; grep -v '^ALSA\|^MIDI' "$c/dosbox.log" | tail -20; }
  declare -F show_more > /dev/null && show_more
  return 0
}
show_file() {  # TITLE HOW LINES FILE: the last LINES of FILE as HOW shows it
  [ -s "$4" ] || return 0
  echo "--- $1:"
  $2 "$4" | tail -n "$3"
}

# ---- Waiting ------------------------------------------------------------------

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds, or fails
# once SECONDS have passed.
wait_for() {
  local seconds=$1
  shift
  local until=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $until ] && return 1
    sleep 0.05
  done
}

has_file() { [ -s "$1" ]; }
# FILE holds N lines at least (pcpsim's records: one a call).
lines_at_least() { [ "$(wc -l 2> /dev/null < "$1" || echo 0)" -ge "$2" ]; }
# A process that runs still (a zombie has ended). Read without a process
# of its own: the cases that time a run's end poll this, and on a busy
# machine two forks a look can cost more than the bound they check.
alive() {
  local stat=""
  { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
  stat=${stat##*) }
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}
gone() { ! alive "$1"; }
# PID has ended, or names a process other than the one that started at SINCE
# (its own was reaped and the PID went to another).
gone_since() { gone "$1" || [ "$(started_at "$1")" != "$2" ]; }

# end_within SECONDS PID [WHAT]: waits up to SECONDS for PID, a child of the
# case's shell, to end; one that has not by then is killed, and the case
# fails saying so. Its exit status in $rc (137 once killed). The shell may
# have reaped it already, and its PID named another process since: a PID the
# case tracks is known by the start time kept with it.
end_within() {
  local seconds=$1 pid=$2 since="" what entry
  for entry in "${tracked[@]}"; do [ "${entry%%:*}" = "$pid" ] && since=${entry##*:}; done
  [ -n "$since" ] || since=$(started_at "$pid")
  what=${3:-"process $pid ($(cat "/proc/$pid/comm" 2> /dev/null))"}
  if ! wait_for "$seconds" gone_since "$pid" "$since"; then
    fail "$what did not end within $seconds s; killed"
    kill -KILL "$pid" 2> /dev/null
  fi
  wait "$pid"
  rc=$?
}
# When PID started, in clock ticks since boot; nothing when there is no PID.
started_at() { sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d' ' -f20; }
stopped_pid() { [ "$(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d' ' -f1)" = T ]; }
# Processor time (user + system, in clock ticks) PID has used.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# ---- Servers ------------------------------------------------------------------

# start_server NAME COMMAND...: COMMAND in the background, its standard
# output in $work/NAME.out and its standard error in $work/NAME.log, tracked;
# its pid in $NAME_pid.
start_server() {
  local name=$1
  shift
  "$@" > "$work/$name.out" 2> "$work/$name.log" &
  track $!
  printf -v "${name}_pid" %s $!
}

# first_line NAME [SECONDS]: the first line server NAME writes, in $first,
# once it has come (30 s at most); the case ends if it never does, as soon
# as the server has ended without it. The bound is wide because it costs a
# passing case nothing: in the real-time tier's first minute, with a dozen
# DOSBox machines and servers starting at once on this kind of machine, a
# program that takes 0.1 s alone took up to 10 s.
first_line() {
  local who=$1 pid_of=${1}_pid
  [ "$1" = sim ] && who=pcpsim
  wait_for "${2:-30}" first_line_or_end "$work/$1.out" "${!pid_of:-}"
  first_line_of "$work/$1.out" ||
    { echo "--- $who's log:"; cat "$work/$1.log"; abort "$who did not start"; }
  first=$(head -n 1 "$work/$1.out")
}
first_line_of() { [ -n "$(head -n 1 "$1" 2> /dev/null)" ]; }
first_line_or_end() { first_line_of "$1" || { [ -n "$2" ] && gone "$2"; }; }

# start_sim [OPTIONS] MODE [MODE-OPTIONS]: pcpsim, at $far_speed unless the
# OPTIONS give a --speed; the line it serves (a pseudo-terminal's path or
# rfc2217://127.0.0.1:PORT or 127.0.0.1:PORT) in $line, its port in $port.
start_sim() {
  local speed=(--speed "$far_speed") arg
  for arg in "$@"; do [ "$arg" = --speed ] && speed=(); done
  start_server sim "$sim" "${speed[@]}" "$@"
  first_line sim
  line=$first port=${first##*:}
}

# A TCP port on 127.0.0.1 that nothing listens on, by trying.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<> "/dev/tcp/127.0.0.1/$p") 2> /dev/null || { echo "$p"; return; }
  done
}
# Something listens on TCP port PORT (a socket in state LISTEN, 0A).
listening() {
  local tables=(/proc/net/tcp)
  [ -e /proc/net/tcp6 ] && tables+=(/proc/net/tcp6)
  awk -v port="$(printf '%04X' "$1")" 'FNR > 1 { split($2, a, ":"); if (a[2] == port && $4 == "0A") found = 1 }
    END { exit !found }' "${tables[@]}"
}

# start_board telnet|raw [PORT]: a test board of tests/realtime/boards on
# 127.0.0.1:PORT, run per connection by socat: Debian's telnetd with the
# board script in place of login, or the raw board. Without a PORT it takes
# a free one, and another if that one is taken before socat binds it; the
# port in $board_port. It logs what reached it in $work/board.log (the boards
# read the log's name from a file beside them: telnetd gives what it runs no
# environment of ours).
start_board() {
  local boards=$harness/../realtime/boards what attempt pid
  if [ ! -d "$work/board" ]; then
    mkdir "$work/board"
    cp "$boards/board.sh" "$boards/raw_board.sh" "$work/board/"
    echo "$work/board.log" > "$work/board/LOG"
    : > "$work/board.log"
  fi
  if [ "$1" = telnet ]; then what="EXEC:/usr/sbin/telnetd -E $work/board/board.sh,nofork"
  else what="SYSTEM:$work/board/raw_board.sh"; fi
  for attempt in 1 2 3 4 5; do
    board_port=${2:-$(free_port)}
    socat "TCP-LISTEN:$board_port,bind=127.0.0.1,reuseaddr,fork" "$what" 2> "$work/socat.log" &
    pid=$!
    track "$pid"
    wait_for 10 board_up "$pid" "$board_port"
    listening "$board_port" && alive "$pid" && return 0
    [ -n "${2:-}" ] && break
  done
  abort "the board did not start on port $board_port"
}
board_up() { listening "$2" || ! alive "$1"; }

# ---- What the far side saw ----------------------------------------------------

# The far side's events in order, without their times or call numbers
# (pcpsim's log, or the log of server NAME).
events() { sed -n 's/^pcpsim: [0-9.]* \(call [0-9]*: \)\{0,1\}//p' "$work/${1:-sim}.log"; }
# The events after the first EVENT.
events_after() { events | sed -n "/^$1\$/,\$p" | tail -n +2; }
has_event() { events | grep -qxF -- "$1"; }
count_event() { events | grep -cxF -- "$1"; }
has_event_after() { events_after "$1" | grep -qxF -- "$2"; }
expect_event() { has_event "$1" || fail "pcpsim saw no $1"; }
expect_count() { [ "$(count_event "$1")" = "$2" ] || fail "pcpsim saw $(count_event "$1") $1, expected $2"; }

# burst BYTES (tests/harness/burst.sh): the first BYTES of pcpsim's burst.

# ---- What the program did -----------------------------------------------------

expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"; }
# The output ($out) holds TEXT.
out_has() { grep -qaF -- "$1" "$out" 2> /dev/null; }
expect_out() { out_has "$1" || fail "no \"$1\" in the output"; }
# How many times the whole of TEXT stands in the output.
out_count() { grep -aoF -- "$1" "$out" 2> /dev/null | wc -l; }
# The bytes of TEXT (printf's escapes) end the output.
out_ends_with() {
  [ "$(tail -c "$(printf "$1" | wc -c)" "$out" 2> /dev/null | od -An -c)" = "$(printf "$1" | od -An -c)" ]
}
expect_out_ends() { out_ends_with "$1" || fail "the output does not end with $1"; }

# ---- RINGMATE.COM in DOSBox ---------------------------------------------------

# dos_setup: drive C: in $work/c ($c) with RINGMATE.COM and VECTORS.COM on
# it; the program's output is OUT.TXT there.
dos_setup() {
  c=$work/c
  dos_prepare "$c"
  cp "$com" "$c/RINGMATE.COM"
  [ -n "$vectors" ] && cp "$vectors" "$c/VECTORS.COM"
  out=$c/OUT.TXT
}
# Every exit gives back the serial IRQ's vector, masks the IRQ again and
# puts back the system's Ctrl-Break, Ctrl-C and critical-error vectors: the
# checker's first line in BEFORE and AFTER (V1.TXT and V2.TXT) is the same.
expect_vectors_kept() {
  local before=$c/${1:-V1.TXT} after=$c/${2:-V2.TXT}
  [ -s "$before" ] || { fail "the checker did not run"; return; }
  [ "$(head -n 1 "$before")" = "$(head -n 1 "$after" 2> /dev/null)" ] ||
    fail "vectors or mask changed: $(head -n 1 "$before") / $(head -n 1 "$after" 2> /dev/null)"
}
# COM1's carrier as the checker's FILE (V2.TXT) shows it: up or down.
carrier_after() {
  local msr
  msr=$(sed -n 's/^MSR=\([0-9A-F]*\).*/\1/p' "$c/${1:-V2.TXT}" 2> /dev/null | tr -d '\r')
  [ -n "$msr" ] && [ $((16#$msr & 0x80)) -ne 0 ] && echo up || echo down
}
expect_carrier_down() {
  [ "$(carrier_after "${1:-V2.TXT}")" = down ] ||
    fail "the call was still up after the run ($(grep -a MSR "$c/${1:-V2.TXT}" 2> /dev/null | tr -d '\r'))"
}
