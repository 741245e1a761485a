#!/usr/bin/env bash
# RINGMATE.COM in a headless DOSBox when something comes at a moment of the
# run that a headless DOSBox cannot give by itself: a Ctrl-Break or an Esc,
# struck from the timer tick by the checker (VECTORS.COM BREAK/ESC, which
# runs RINGMATE.COM and presses the key as the BIOS keyboard handler would),
# and a board that talks while a D: command runs (pcpsim --talk). The far
# side is pcpsim behind DOSBox's soft modem. One case per DOSBox, so ctest
# can run them side by side:
#   moments.sh [CASE...]   the cases are the case_ functions below (--cases)
#
# A key's moment is a count of ticks from the start of RINGMATE.COM, put in
# the middle of the stretch of the dialogue where it must land; each case
# also checks, from pcpsim's log, that the key did land there. The far
# side's speed is each case's own: the moments are timed against it.
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

# script NAME BAUD LINE...: the header for a call to pcpsim, then the lines;
# $dial, when set, is the dial string for a local modem that pcpsim plays.
script() {
  local name=$1 baud=$2
  shift 2
  printf '%s\r\n' 1 "$baud" ATZ "${dial:-ATDT127.0.0.1:${port:-0}}" "C D/NYNYC/9600,USER,SECRET" 5551212 "$@" > "$c/$name"
}

# run SERIAL1 COMMAND: the checker, COMMAND (RINGMATE.COM, or the checker
# running it), the checker again; the exit code in $rc.
run() {
  dos_run "$c" "$1" 240 "VECTORS.COM > V1.TXT" "$2 > OUT.TXT" "VECTORS.COM > V2.TXT" ||
    fail "DOSBox did not end in time"
  rc=$(dos_rc "$c" 2)
}

# KEYS.TXT, the keys the checker struck and whose handler each met.
expect_keys() {
  local got
  got=$(tr -d '\r' < "$c/KEYS.TXT" 2>/dev/null | cut -d' ' -f2 | tr '\n' ' ')
  [ "$got" = "$1 " ] || fail "the keys met \"$got\", expected \"$1 \""
}
# Ticks of the BIOS clock (18.2 a second) in SECONDS.
ticks() { echo $(( $1 * 182 / 10 )); }

# The output holds BYTES (a file) followed at once by TEXT.
expect_echo_of() {
  local want=$work/want
  { cat "$1"; printf "$2"; } > "$want"
  grep -qaF -- "$(head -c 16 "$want")" "$c/OUT.TXT" 2>/dev/null || { fail "no burst in the output"; return; }
  # From the burst's first byte on, the output must begin with all of it.
  local from
  from=$(grep -abo -m 1 -F -- "$(head -c 16 "$want")" "$c/OUT.TXT" | head -n 1 | cut -d: -f1)
  cmp -s "$want" <(tail -c +$((from + 1)) "$c/OUT.TXT" | head -c "$(wc -c < "$want")") ||
    fail "the bytes echoed after the command are not the $(wc -c < "$1") bytes that came, in order, then \"$2\""
}

modem="modem listenport:0"
case_break-start-wait() {
  dos_setup
  # 24:00 never comes: only the break ends the wait.
  port=0
  script WAIT.SCR 9600 "Q:"
  run dummy "VECTORS.COM BREAK $(ticks 1) RINGMATE.COM WAIT.SCR 2400"
  expect_rc 0
  expect_out "  Waiting for 24:00....."
  expect_out_ends "\r\n\n  Control-Break Pressed, halting..\r\n\r\n"
  expect_keys PROGRAM
  expect_vectors_kept
}

break_wait() {  # once|twice
  # The board answers about 20 s into the run; the second wait, of 20 s,
  # runs to its end, and the break exit comes before the D: line.
  dos_setup
  start_sim --speed 10 modem
  script WAIT.SCR 9600 "W:30:Name?" "W:20:a text the board never sends" "D:echo next> NEXT.TXT" "Q:"
  keys=$(ticks 30)
  [ "$1" = twice ] && keys="$(ticks 27),$(ticks 33)"
  run "$modem" "VECTORS.COM BREAK $keys RINGMATE.COM WAIT.SCR"
  expect_rc 0
  expect_out "Name?"
  expect_out_ends "\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n"
  [ "$(out_count "Control Break pressed")" = 1 ] || fail "$(out_count "Control Break pressed") break messages"
  [ -f "$c/NEXT.TXT" ] && fail "the line after the wait ran"
  if [ "$1" = twice ]; then expect_keys "PROGRAM PROGRAM"; else expect_keys PROGRAM; fi
  expect_count board.answered 1
  expect_carrier_down
  expect_vectors_kept
}
case_break-wait() { break_wait once; }
case_break-twice() { break_wait twice; }

case_break-dial() {
  # A far side at half speed: every remote dial is busy 10 s after it went
  # out. The break comes during the first dial's wait; the next attempt's
  # check takes the exit, so no second dial goes out.
  dos_setup
  start_sim --speed 0.5 --outdial-busy 5 modem
  script DIAL.SCR 9600 "Q:"
  run "$modem" "VECTORS.COM BREAK $(ticks 29) RINGMATE.COM DIAL.SCR"
  expect_rc 0
  expect_out "BUSY"
  expect_out_ends "\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n"
  expect_keys PROGRAM
  expect_count outdial.dial 1
  expect_count outdial.result 1
  expect_carrier_down
  expect_vectors_kept
}

case_esc-stage2() {
  # A far side at a quarter speed answers the connect command after 12 s;
  # the Esc waits in the key buffer from the end of the local call on and
  # is read by the wait for the connect result.
  dos_setup
  start_sim --speed 0.25 modem
  script ESC.SCR 9600 "Q:"
  run "$modem" "VECTORS.COM ESC $(ticks 15) RINGMATE.COM ESC.SCR"
  expect_rc 0
  expect_out_ends " Dialing aborted ......\n\r\n"
  expect_keys KEY
  expect_count node.connect 1
  expect_count node.connected 0
  expect_count node.hang 1
  expect_carrier_down
  expect_vectors_kept
}

case_esc-stage3() {
  # At twice the speed the outdial modem answers a dial after 9 s; the Esc
  # comes between stage 2's CONNECT and that answer. The outdial modem is
  # let go, stage 2 connects again, and the second outdial dials through.
  dos_setup
  start_sim --speed 2 modem
  script ESC.SCR 9600 "W:30:Name?" "Q:"
  run "$modem" "VECTORS.COM ESC $(ticks 22) RINGMATE.COM ESC.SCR"
  expect_rc 0
  expect_out "Name?"
  expect_out "  Quitting script"
  expect_keys KEY
  # The order of the dialogue: one dial, let go, a new connect command.
  [ "$(events | grep -xE 'node.connect|node.connected|outdial.dial|node.escape|node.disconnect|outdial.answer' |
       tr '\n' ' ')" = "node.connect node.connected outdial.dial node.escape node.disconnect node.connect node.connected outdial.dial outdial.answer " ] ||
    fail "the dialogue went: $(events | tr '\n' ' ')"
  expect_count outdial.answer 1
  expect_count node.hang 0
  expect_carrier_down
  expect_vectors_kept
}

talk_case() {  # command|overflow
  # The D: command takes 10 s; the board sends its bytes 5 s after it
  # answered, about 4 s into the command. The next wait finds a text of
  # them, and the echo from there on is every byte that came, in order,
  # then the board's next prompt. Over the null-modem link, where DOSBox
  # holds back a byte the program does not take for 20 ms only, and then
  # overruns it: bytes that came during the command reach the ring only
  # if the serial IRQ is served while the command runs.
  if [ "$1" = command ]; then
    bytes=300 kept=300 find="BURST 00004" baud=9600
  else
    # More than the ring holds, at a speed that brings it in a second.
    bytes=6000 kept=4095 find="BURST 00060" baud=57600
  fi
  dos_setup
  start_sim --speed 10 --talk "board.answered:50:$bytes" nullmodem
  dial=ATDT5551234
  script TALK.SCR "$baud" "W:30:Name?" "D:VECTORS.COM WAIT $(ticks 10)" "W:10:$find" "S:DOS TESTER" \
    "W:30:Password?" "Q:"
  run "nullmodem server:127.0.0.1 port:$port usedtr:1 transparent:0" "RINGMATE.COM TALK.SCR"
  expect_rc 0
  expect_out "  Quitting script"
  burst "$bytes" | head -c "$kept" > "$work/kept"
  expect_echo_of "$work/kept" "\r\nPassword?"
  if [ "$kept" -lt "$bytes" ]; then
    # Nothing of what the ring had no room for shows.
    grep -qaF -- "BURST 00065" "$c/OUT.TXT" && fail "bytes past the ring's room were echoed"
  fi
  # DOSBox holds DCD on there; the far side sees DTR fall at Q:.
  has_event_after board.answered dtr.down || fail "DTR did not fall at Q:"
  expect_vectors_kept
}
case_talk-command() { talk_case command; }
case_talk-overflow() { talk_case overflow; }

run_cases "$@"
