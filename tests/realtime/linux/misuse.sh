#!/usr/bin/env bash
# What the machine around the real ringmate may hand it that is not what it
# expects: a transcript path that is a FIFO (read by no one, or by one that
# never reads), a symbolic link or a file others can read; a script that is a
# device or has no end; a network port out of range. Each run must end as
# documented, with nothing on the line or on standard output changed.
#   misuse.sh [CASE...]   the cases are the case_ functions below (--cases)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
run_pid=""

banner=$'\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n'
halting=$'\r\n\n  Control-Break Pressed, halting..\r\n\r\n'
port_error=$'\r\n\r\n    ERROR opening COM port 1\a\r\n'
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
header_rest=$'ATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n'
setup_case() { printf '%s' $'1\r\n2400\r\n'"$header_rest" > "$work/good.scr"; }

# start_run ARGS...: ringmate in the background (no timeout(1) between, so a
# signal reaches ringmate itself), its pid in $run_pid.
start_run() {
  TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0" \
    "$prog" "$@" > "$work/out" 2> "$work/err" < /dev/null &
  run_pid=$!
  track "$run_pid" KILL
}
wait_out() { wait_for "$2" out_has "$1"; }  # TEXT SECONDS: until the output shows TEXT
# signal_run SIGNAL: sends it to $run_pid and waits up to 10 s for the end;
# the exit code in $rc, the milliseconds from the signal to the end in $ms.
signal_run() {
  local start=$EPOCHREALTIME ended=""
  kill -"$1" "$run_pid"
  for _ in $(seq 5000); do alive "$run_pid" || break; sleep 0.002; done
  alive "$run_pid" || ended=$EPOCHREALTIME
  [ -n "$ended" ] || kill -KILL "$run_pid"
  wait "$run_pid"
  rc=$?
  run_pid=""
  ms=$(awk -v a="$start" -v b="${ended:-$start}" 'BEGIN { printf "%d", (b - a) * 1000 }')
  [ -n "$ended" ] || ms=never
}
said_once() {  # TEXT: standard error has that line exactly once
  [ "$(grep -cxF -- "$1" "$work/err")" = 1 ] || fail "standard error does not say once \"$1\": $(cat "$work/err")"
}
# A start time two hours on: the run waits for it until a signal ends it.
later=$(date -d '+2 hours' +%H%M)
waiting=$'\r\n  Waiting for '"${later:0:2}:${later:2:2}"'.....'

case_transcript-fifo-unread() {
  # A FIFO no one reads: the run neither waits for a reader nor writes to
  # one; it says once that it goes on without a transcript, and each signal
  # ends it as documented (SIGTERM and SIGHUP: 255 with nothing more written,
  # SIGINT: the break's halting message and 0), at once.
  mkfifo "$work/t.fifo"
  for sig in TERM HUP INT; do
    : > "$work/err"
    RINGMATE_TRANSCRIPT="$work/t.fifo" start_run "$work/good.scr" "$later"
    wait_out "Waiting for" 5 || fail "SIG$sig: no start-time wait within 5 s (the open of the FIFO waits?)"
    signal_run "$sig"
    if [ "$sig" = INT ]; then want=0 text="$banner$waiting$halting"; else want=255 text="$banner$waiting"; fi
    [ "$rc" = "$want" ] || fail "SIG$sig: exit code $rc, expected $want"
    [ "$ms" != never ] && [ "$ms" -le 100 ] || fail "SIG$sig: the run ended $ms ms after the signal, not within 100"
    printf '%s' "$text" > "$work/want"
    cmp -s "$work/want" "$work/out" || fail "SIG$sig: the output is $(od -c "$work/out" | tail -4)"
    said_once "ringmate: transcript $work/t.fifo: not a regular file; the run goes on without it"
  done
}

case_transcript-fifo-stalled() {
  # A FIFO whose reader never reads, its pipe all but full: the call goes on
  # as ever (the transcript is a record, never a brake), and a SIGTERM in the
  # middle of a wait ends the run at once with 255, the line hung up.
  mkfifo "$work/t.fifo"
  "$python" - "$work/t.fifo" "$work/filled" <<'EOF' &
import fcntl, os, sys, time
# Opened both ways, so no open waits; filled to 1000 bytes short of full.
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NONBLOCK)
size = fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ)
os.write(fd, b"x" * (size - 1000))
open(sys.argv[2], "w").close()
time.sleep(300)
EOF
  track $! KILL
  wait_for 5 test -e "$work/filled" || abort "the FIFO's reader did not start"
  start_sim pty
  RINGMATE_COM1=$line RINGMATE_TRANSCRIPT="$work/t.fifo" start_run "$here/WAIT.SCR"
  wait_out "Name?" 120 || fail "the call did not reach the board's \"Name?\""
  sleep 0.5
  before=$(wc -c < "$work/out")
  signal_run TERM
  [ "$rc" = 255 ] || fail "exit code $rc after SIGTERM, expected 255"
  [ "$ms" != never ] && [ "$ms" -le 100 ] || fail "the run ended $ms ms after SIGTERM, not within 100"
  [ "$(wc -c < "$work/out")" = "$before" ] || fail "something was written after SIGTERM"
  said_once "ringmate: transcript $work/t.fifo: not a regular file; the run goes on without it"
  wait_for 5 has_event_after board.answered dtr.down || fail "the line was not hung up after the board answered"
}

case_transcript-symlink() {
  # A transcript path that is a symbolic link is not followed: the file it
  # points to is left alone, standard error says so once, the run goes on.
  echo "not yours" > "$work/target"
  ln -s "$work/target" "$work/t.log"
  timeout 10 env RINGMATE_TRANSCRIPT="$work/t.log" "$prog" "$work/good.scr" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  [ "$rc" = 1 ] || fail "exit code $rc, expected 1"
  printf '%s' "$banner$port_error" > "$work/want"
  cmp -s "$work/want" "$work/out" || fail "the output is $(od -c "$work/out" | tail -4)"
  [ "$(cat "$work/target")" = "not yours" ] || fail "the link was followed: $(cat "$work/target")"
  said_once "ringmate: transcript $work/t.log: a symbolic link, which is not followed; the run goes on without it"
  # A link to a directory is refused alike, and a dangling link creates nothing.
  ln -s "$work/nowhere" "$work/dangling"
  timeout 10 env RINGMATE_TRANSCRIPT="$work/dangling" "$prog" "$work/good.scr" > /dev/null 2> "$work/err" < /dev/null
  [ -e "$work/nowhere" ] && fail "a dangling link made the file it names"
  said_once "ringmate: transcript $work/dangling: a symbolic link, which is not followed; the run goes on without it"
}

case_transcript-mode() {
  # An existing transcript that group or others may read is said once (it
  # holds what the line carried) and still written; one of the owner's only,
  # or a new one, says nothing.
  for mode in 644 640 604 600 new; do
    rm -f "$work/t.log"
    [ "$mode" = new ] || { : > "$work/t.log"; chmod "$mode" "$work/t.log"; }
    timeout 10 env RINGMATE_TRANSCRIPT="$work/t.log" "$prog" "$work/good.scr" > "$work/out" 2> "$work/err" < /dev/null
    grep -qF "* exit code 1" "$work/t.log" || fail "mode $mode: the transcript was not written"
    case $mode in
      644 | 640 | 604)
        said_once "ringmate: transcript $work/t.log: readable by others than its owner (mode 0$mode), and it holds what the line carried" ;;
      *) grep -q "^ringmate: transcript" "$work/err" && fail "mode $mode: said: $(cat "$work/err")" ;;
    esac
  done
}

case_transcript-break-exit() {
  # A network password that begins with a blank, so the board's "Name? " may
  # begin its echo and is held back; a SIGTERM or SIGHUP in the wait after
  # it: the transcript still ends with that line (its possible start of the
  # password hidden), the release and the exit code.
  for sig in TERM HUP; do
    start_sim pty
    RINGMATE_COM1=$line RINGMATE_TRANSCRIPT="$work/t.log" start_run "$here/BLANKPW.SCR"
    wait_out "Name?" 120 || fail "SIG$sig: the call did not reach the board's \"Name?\""
    sleep 1
    signal_run "$sig"
    [ "$rc" = 255 ] || fail "SIG$sig: exit code $rc, expected 255"
    n=$([ $sig = TERM ] && echo 15 || echo 1)
    got=$(tail -n 3 "$work/t.log" | sed -E "s/^$stamp //")
    want="< Name?<hidden>
* COM1 released, hung up
* exit code 255 (the break exit, signal $n)"
    [ "$got" = "$want" ] || { fail "SIG$sig: the transcript ends with:"; echo "$got"; }
    grep -q ' sp' "$work/t.log" && fail "SIG$sig: the password shows: $(grep ' sp' "$work/t.log")"
    kill -TERM "$sim_pid"
    end_within 10 "$sim_pid" pcpsim 2>/dev/null
    rm -f "$work/t.log"
  done
}

case_script-device() {
  # A script that is a device, or that goes on past any script's size, is a
  # file that cannot be read: the message and 2, at once. A script that comes
  # through a pipe is read as ever, up to the same size.
  no_read="$banner"$'\r\n\r\n\a    ERROR reading Script file !\n\r\n'
  head -c 2000000 /dev/zero | tr '\0' x > "$work/huge.scr"
  for script in /dev/zero /dev/full /dev/null "$work/huge.scr" pipe:endless; do
    start=$EPOCHREALTIME
    case $script in
      pipe:endless) timeout 10 bash -c '"$0" <(yes 1)' "$prog" > "$work/out" 2> "$work/err" < /dev/null ;;
      *) timeout 10 "$prog" "$script" > "$work/out" 2> "$work/err" < /dev/null ;;
    esac
    rc=$?
    ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
    [ "$rc" = 2 ] || fail "$script: exit code $rc, expected 2"
    [ "$ms" -le 5000 ] || fail "$script: took $ms ms"
    printf '%s' "$no_read" > "$work/want"
    cmp -s "$work/want" "$work/out" || fail "$script: the output is $(od -c "$work/out" | tail -4)"
  done
  # A good script through a pipe is still a script.
  timeout 10 bash -c '"$0" <(cat "$1")' "$prog" "$work/good.scr" > "$work/out" 2> /dev/null < /dev/null
  rc=$?
  printf '%s' "$banner$port_error" > "$work/want"
  [ "$rc" = 1 ] && cmp -s "$work/want" "$work/out" || fail "a script through a pipe: $rc, $(od -c "$work/out" | tail -4)"
}

case_port-range() {
  # A network port outside 1 to 65535 is a malformed name: said as such,
  # nothing is connected to.
  for port in 99999 65536 0 4294967297 -1; do
    timeout 10 env RINGMATE_COM1="rfc2217://127.0.0.1:$port" "$prog" "$work/good.scr" > "$work/out" 2> "$work/err" < /dev/null
    rc=$?
    [ "$rc" = 1 ] || fail "port $port: exit code $rc, expected 1"
    printf '%s' "$banner$port_error" > "$work/want"
    cmp -s "$work/want" "$work/out" || fail "port $port: the output is $(od -c "$work/out" | tail -4)"
    said_once "ringmate: COM1: rfc2217://127.0.0.1:$port: not of the form rfc2217://HOST:PORT"
  done
}

run_cases "$@"
