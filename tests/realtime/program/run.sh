#!/usr/bin/env bash
# The real Linux program, run as a user runs it: exact bytes on standard
# output and the exit code, for what only a whole process shows (argv, the
# local clock, a real Ctrl-C).
#   run.sh    its one case, program (run.sh --cases)
# No test may reach a real serial port of the machine it runs on (on a VM
# COM1 is often the console): the harness names devices that are not there.
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
passed=0

banner=$'\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n'
no_script=$'\a    ERROR opening Script file !\n\r\n'
start_error=$'\r\n\a  ERROR in start time, must be in HHMM format.\r\n\r\n'
halting=$'\r\n\n  Control-Break Pressed, halting..\r\n\r\n'

# check NAME EXPECTED-RC EXPECTED-FILE ACTUAL-RC ACTUAL-FILE
check() {
  if [ "$2" = "$4" ] && cmp -s "$3" "$5"; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $1 (exit code $4, expected $2)"
    echo "  expected: $(od -c "$3" | head -5)"
    echo "  actual:   $(od -c "$5" | head -5)"
  fi
}

expect_error() {  # NAME TEXT -- ARGS...: standard error is exactly TEXT
  local name=$1 text=$2; shift 3
  timeout 10 "$prog" "$@" > /dev/null 2> "$work/stderr"
  if [ "$(cat "$work/stderr")" = "$text" ]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1)); echo "FAIL: $name: $(cat "$work/stderr")"
  fi
}

expect() {  # NAME RC BYTES -- ARGS...
  local name=$1 rc=$2 bytes=$3; shift 4
  printf '%s' "$bytes" > "$work/expected"
  timeout 10 "$prog" "$@" > "$work/actual" 2> /dev/null
  check "$name" "$rc" "$work/expected" $? "$work/actual"
}

# The start-time wait has begun: its line is written, its break handled.
in_the_wait() { grep -qaF "Waiting for" "$work/actual"; }

case_program() {
  usage_lines=(
    "     where HHMMSS is optional start time in 24hr (Military) format"
    "          if current time > HHMM then it will wait until the time"
    "          comes around again !!!"
    "          1st line of script file is COM Port(1-4)"
    "          2nd line of script file is Baud Rate"
    "          3rd line of script file is Modem Initialization String"
    "          4th line of script file is PCPursuit Local Dial String"
    "          5th line of script file is PCPursuit C D/CITY/Baud,UserID,Password"
    "          6th line of script file is Phone Number in Remote City"
    "          7th - ???? lines are script lines, must have one of the following"
    "                formats or the line is considered a comment:"
    "          S:String      | Sends string out the serial port"
    "          W:NNN:String  | Waits NNN seconds for String from serial port"
    "          H:            | Hangs up the phone (lowers DTR on modem)"
    "          D:String      | Runs Dos Command String"
    "          Q:            | Quits the script and resets the modem"
    "                          If Q not present at the end of your script"
    "                          the modem will be left 'on-line' at exit"
  )
  usage=$'  Usage:  Ringmate  ScriptFile.Ext  <HHMM>\n\r\n'
  for l in "${usage_lines[@]}"; do usage+="$l"$'\r\n'; done

  expect "no argument" 1 "$banner$usage" --
  # --help is the same text as an answer; --version one line. A file of either
  # name is a script like any other.
  expect "--help" 0 "$banner$usage" -- --help
  expect "--version" 0 $'ringmate 1.0\n' -- --version
  expect "-h" 0 "$banner$usage" -- -h
  expect "-V" 0 $'ringmate 1.0\n' -- -V
  expect "--help with a second argument" 1 "$banner$start_error" -- --help xx
  mkdir -p "$work/named"
  abs_prog=$(realpath "$prog")
  printf '%s' $'1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n' > "$work/named/--help"
  for opt in --version -h -V; do cp "$work/named/--help" "$work/named/$opt"; done
  for opt in --help --version -h -V; do
    (cd "$work/named" && timeout 10 "$abs_prog" "$opt" > "$work/actual" 2> /dev/null; echo $? > "$work/rc")
    printf '%s' "$banner"$'\r\n\r\n    ERROR opening COM port 1\a\r\n' > "$work/expected"
    check "a script named $opt" 1 "$work/expected" "$(cat "$work/rc")" "$work/actual"
  done
  expect "start time 08" 1 "$banner$start_error" -- "$work/none.scr" 08
  expect "missing script" 2 "$banner"$'\r\n\r\n'"$no_script" -- "$work/none.scr"
  # ... and standard error names the file and why.
  expect_error "the reason for the script error" \
    "ringmate: the script $work/none.scr cannot be opened: No such file or directory" -- "$work/none.scr"

  # The header: with no device behind COM1 a good header ends at the port; a bad port or baud line ends before any port is looked at.
  header_rest=$'ATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\n'
  printf '%s' $'1\r\n2400\r\n'"$header_rest" > "$work/good.scr"
  printf '%s' $'5\r\n2400\r\n'"$header_rest" > "$work/port.scr"
  printf '%s' $'1\r\n2401\r\n'"$header_rest" > "$work/baud.scr"
  expect "good header, no device" 1 "$banner"$'\r\n\r\n    ERROR opening COM port 1\a\r\n' -- "$work/good.scr"
  # ... and standard error says why, in one line.
  expect_error "the reason for the port error" "ringmate: COM1: $work/no-com1: No such file or directory" \
    -- "$work/good.scr"
  # A port the environment names is the one used, even when its device is
  # missing: COM2 fails as COM2 and says why, rather than dialing on COM1.
  printf '%s' $'2\r\n2400\r\n'"$header_rest" > "$work/com2.scr"
  expect "COM2 named, no device" 1 "$banner"$'\r\n\r\n    ERROR opening COM port 2\a\r\n' -- "$work/com2.scr"
  expect_error "the reason for the COM2 error" "ringmate: COM2: $work/no-com2: No such file or directory" \
    -- "$work/com2.scr"
  expect "bad port line" 1 "$banner"$'\r\n\r\n    ERROR in port number !\a\r\n' -- "$work/port.scr"
  expect "bad baud line" 1 "$banner"$'\r\n\r\n    ERROR in baud rate !\a\r\n' -- "$work/baud.scr"

  # The current minute goes on at once; if the minute turns meanwhile, try again.
  for attempt in 1 2; do
    now=$(date +%H%M)
    printf '%s' "$banner"$'\r\n  Waiting for '"${now:0:2}:${now:2:2}"$'.....\r\n\r\n'"$no_script" > "$work/expected"
    timeout 5 "$prog" "$work/none.scr" "$now" > "$work/actual"
    rc=$?
    [ "$(date +%H%M)" = "$now" ] && break
  done
  check "start time of the current minute" 2 "$work/expected" $rc "$work/actual"

  # A path of any length: the DOS limit on a file name is not Linux's.
  long="$work/$(printf 'a%.0s' {1..200}).scr"
  : > "$long"
  timeout 5 "$prog" "$long" > "$work/actual"
  rc=$?
  if [ $rc -ne 2 ]; then passed=$((passed + 1)); else failures=$((failures + 1)); echo "FAIL: a 200-byte file name was not opened"; fi

  # Ctrl-C at the terminal is Ctrl-Break: the wait ends with its message and 0,
  # at once rather than at the next minute.
  later=$(date -d '+2 hours' +%H%M)
  printf '%s' "$banner"$'\r\n  Waiting for '"${later:0:2}:${later:2:2}"'.....'"$halting" > "$work/expected"
  start=$(date +%s%N)
  timeout 10 "$prog" "$work/none.scr" "$later" > "$work/actual" 2> "$work/stderr" &
  pid=$!
  wait_for 5 in_the_wait
  pkill -INT -P $pid 2>/dev/null || kill -INT $pid
  wait $pid
  rc=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  check "Ctrl-C during the start-time wait" 0 "$work/expected" $rc "$work/actual"
  if [ $elapsed_ms -gt 2000 ]; then failures=$((failures + 1)); echo "FAIL: Ctrl-C took ${elapsed_ms} ms"; fi
  # ... and standard error says once that the break was seen, and the way out now.
  notice='ringmate: break noted; the run ends before its next step (Ctrl-\ ends it now and hangs up)'
  # (The missing script is said before the wait too; the early-missing case of
  # tests/realtime/linux/first_night.sh looks at that.)
  early_read="^ringmate: the script $work/none.scr cannot be opened"
  if [ "$(grep -v "$early_read" "$work/stderr")" = "$notice" ]; then passed=$((passed + 1)); else
    failures=$((failures + 1)); echo "FAIL: the break's notice on standard error: $(cat "$work/stderr")"; fi

  # A start time the clock never shows: standard error says so before the
  # wait begins, and the wait is the same as ever (standard output unchanged,
  # Ctrl-C ends it). One the clock shows says nothing.
  never_text() {  # START TOTAL
    printf 'ringmate: the start time "%s" never comes: hour*60+minute is %s, and the clock shows 0 to 1439 (00:00 to 23:59), so the wait lasts until Ctrl-Break (Ctrl-C on Linux)' "$1" "$2"
  }
  # Minutes past 59 are a time the clock shows (0090 is 01:30), so that case
  # must not be the current minute or the wait would end at once: it takes
  # 0070 (01:10) when 01:30 is near.
  minute_now=$(( 10#$(date +%H) * 60 + 10#$(date +%M) ))
  if [ $minute_now -ge 85 ] && [ $minute_now -le 95 ]; then over="0070 - 00:70"; else over="0090 - 00:90"; fi
  for case in "2500 1500 25:00" "2400 1440 24:00" "830 4980 83:0" "-100 -60 -1:00" "$over" "$later - ${later:0:2}:${later:2:2}"; do
    set -- $case
    printf '%s' "$banner"$'\r\n  Waiting for '"$3"'.....'"$halting" > "$work/expected"
    timeout 10 "$prog" "$work/none.scr" "$1" > "$work/actual" 2> "$work/stderr" &
    pid=$!
    wait_for 5 in_the_wait
    pkill -INT -P $pid 2>/dev/null || kill -INT $pid
    wait $pid
    check "start time $1: the wait and its output" 0 "$work/expected" $? "$work/actual"
    if [ "$2" = - ]; then want=""; else want=$(never_text "$1" "$2"); fi
    # The Ctrl-C that ends the wait has a notice of its own.
    said=$(grep -v -e '^ringmate: break noted' -e "$early_read" "$work/stderr")
    if [ "$said" = "$want" ]; then
      passed=$((passed + 1))
    else
      failures=$((failures + 1)); echo "FAIL: start time $1 on standard error: $said"
    fi
  done

  echo "$passed passed, $failures failed"
}

run_cases "$@"
