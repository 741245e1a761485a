#!/usr/bin/env bash
# Many Linux ringmate processes over RFC 2217 against one pcpsim that plays a
# shared network: three cities of two outdials each, a one-line board that is
# Debian's telnetd behind socat, and the built-in board elsewhere. Checks that
# every run ends as documented (Q: exit 0, or a retries-exhausted exit 1), that
# the records account for every call, that no city ever had more callers than
# outdials, and that the BUSY answers the callers saw are the records' own.
# The numbers of the other two cities reach the built-in board
# (--unlisted builtin).
#   run.sh [CASE...]   (CALLERS=N for other than 40 callers)
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
. "$(dirname "$0")/refusal.sh"

case_many_callers() {
  local callers=${CALLERS:-40}
  # The telnet board: our board script in place of login, one telnetd a
  # connection.
  start_board telnet

  cat > "$work/network" <<NET
# three cities of two outdials; the telnet board takes one caller at a time
city NYNYC outdials 2
city CAOAK outdials 2
city DCWAS outdials 2
board NYNYC 555-0123 127.0.0.1:$board_port telnet lines 1
# every caller is on this one machine, dialling at once
per-source 1000
NET
  "$sim" check-network "$work/network" > /dev/null || abort "a bad network file"

  start_sim --speed 20 --network "$work/network" --unlisted builtin --records "$work/records" rfc2217

  script NYNYC 5550123 > "$work/NYNYC.SCR"
  script CAOAK 5550100 > "$work/CAOAK.SCR"
  script DCWAS 5550200 > "$work/DCWAS.SCR"
  local cities=(NYNYC CAOAK DCWAS) pids=() i city victim
  for i in $(seq "$callers"); do
    city=${cities[$((i % 3))]}
    echo "$city" > "$work/city.$i"
    RINGMATE_COM1=$line timeout 600 "$prog" "$work/$city.SCR" > "$work/out.$i" 2> "$work/err.$i" < /dev/null &
    pids+=($!)
    track $!
  done
  # One more caller is killed in the middle of its call: what it held goes
  # back with its connection, and it has its record like the others. The
  # 4 s are the moment it dies, wherever its call has got to by then, not a
  # wait for something to settle.
  echo NYNYC > "$work/city.killed"
  RINGMATE_COM1=$line "$prog" "$work/NYNYC.SCR" > "$work/out.killed" 2> /dev/null < /dev/null &
  victim=$!
  track "$victim"
  sleep 4
  kill -KILL "$victim"
  wait "$victim" 2> /dev/null
  for i in $(seq "$callers"); do
    wait "${pids[$((i - 1))]}"
    echo $? > "$work/rc.$i"
  done

  # Every run ends as documented.
  local ok=0 exhausted=0 rc
  for i in $(seq "$callers"); do
    rc=$(cat "$work/rc.$i")
    if [ "$rc" = 0 ]; then
      ok=$((ok + 1))
      grep -qaF "No new messages" "$work/out.$i" || fail "caller $i ended 0 but never reached a board's menu"
    elif [ "$rc" = 1 ] && grep -qaF "retries exhausted" "$work/out.$i"; then
      exhausted=$((exhausted + 1))
    else
      fail "caller $i ($(cat "$work/city.$i")) ended with $rc"
      tail -c 600 "$work/out.$i" | od -c | tail -12
    fi
  done
  echo "callers $callers: $ok ended by Q:, $exhausted with their retries exhausted"

  # The records: one a call, written once its connection is gone.
  local calls=$((callers + 1))
  wait_for 10 lines_at_least "$work/records" "$calls"
  kill -USR1 "$sim_pid"
  wait_for 5 grep -q ' state calls' "$work/sim.log"
  grep -q ' state calls 0; NYNYC 0/2; CAOAK 0/2; DCWAS 0/2; board NYNYC 5550123 0/1$' "$work/sim.log" ||
    fail "the live state after the runs is not all free: $(grep ' state ' "$work/sim.log")"
  local records
  records=$(wc -l < "$work/records")
  [ "$records" = "$calls" ] || fail "$records records for $calls calls"
  "$sim" records "$work/records" > "$work/summary" || fail "pcpsim records failed"
  cat "$work/summary"
  grep -q "^calls $calls, " "$work/summary" || fail "the summary does not count $calls calls"
  grep -q '^ended closed (caller): 1$' "$work/summary" || fail "the killed caller's call is not recorded as closed"
  grep -q '^unreadable' "$work/summary" && fail "unreadable records"
  local most seen recorded slack board
  for city in "${cities[@]}"; do
    most=$(sed -n "s/^city $city: .*most outdials in use at once \([0-9]*\)$/\1/p" "$work/summary")
    [ -n "$most" ] || fail "no summary line for $city"
    [ "${most:-0}" -le 2 ] || fail "$city had $most callers on its two outdials at once"
    # The BUSY answers the callers' transcripts show are the records' busy connects.
    seen=0
    for i in $(seq "$callers") killed; do
      [ "$(cat "$work/city.$i")" = "$city" ] || continue
      seen=$((seen + $(grep -ac "D/$city/2400 BUSY" "$work/out.$i")))
    done
    recorded=$(sed -n "s/^city $city: .*, busy \([0-9]*\) .*/\1/p" "$work/summary")
    # The killed caller may have died with one BUSY on its way to it.
    slack=0
    [ "$city" = NYNYC ] && slack=1
    [ -n "$recorded" ] && [ "$seen" -le "$recorded" ] && [ "$((recorded - seen))" -le "$slack" ] ||
      fail "$city: the callers saw $seen BUSY, the records hold ${recorded:-none}"
  done
  board=$(sed -n 's/^board NYNYC 5550123: .*most lines in use at once \([0-9]*\)$/\1/p' "$work/summary")
  [ "${board:-0}" -le 1 ] || fail "the one-line board had $board callers at once"
  # The passwords the scripts typed are nowhere in the records.
  grep -qF SECRET "$work/records" && fail "a password in the records"
  return 0
}

# A pcpsim that listens beyond this machine keeps its accounts: a network
# file read again on SIGHUP without them is refused and the old one stays;
# one with them is taken. pcpsim runs in a network namespace of its own, so
# its port on every address is reachable from nowhere, this machine included.
case_reload-beyond-loopback() {
  unshare -n true 2> /dev/null || skip "no network namespace to be had here (unshare -n)"
  local account
  account=$(printf 'sesame\n' | "$sim" passwd alice) || abort "no account line"
  printf 'city NYNYC outdials 1\n%s\n' "$account" > "$work/network"
  start_server sim unshare -n "$sim" --network "$work/network" --listen 0.0.0.0 modem
  first_line sim
  [ "${first%:*}" = 0.0.0.0 ] || fail "pcpsim listens on $first"
  printf 'city NYNYC outdials 2\n' > "$work/network"
  kill -HUP "$sim_pid"
  wait_for 10 grep -qF "sighup: the network file has no accounts, and pcpsim listens on 0.0.0.0, beyond this machine; the old one stays" "$work/sim.log" ||
    fail "a file without accounts was not refused"
  printf 'city NYNYC outdials 3\n%s\n' "$account" > "$work/network"
  kill -HUP "$sim_pid"
  wait_for 10 grep -qF "sighup: network file read again; calls 0; NYNYC 0/3" "$work/sim.log" ||
    fail "a file with accounts was not taken"
  grep -qF "NYNYC 0/2" "$work/sim.log" && fail "the file without accounts was taken"
  kill -TERM "$sim_pid"
  end_within 10 "$sim_pid" pcpsim
  expect_rc 0
}

# Three refused logins over RFC 2217 (see refusal.sh).
case_refused-login() {
  network
  start_sim --speed 1 --network "$work/network" rfc2217
  printf '1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,alice,WRONGPW\r\n5550123\r\nW:30:Name?\r\nQ:\r\n' \
    > "$work/call.scr"
  local began ended took
  RINGMATE_COM1=$line RINGMATE_SUMMARY=1 timeout 300 "$prog" "$work/call.scr" > "$work/out" 2> "$work/err" < /dev/null &
  local pid=$!
  track "$pid"
  wait_for 200 third_refused || fail "no third refusal"
  began=$(date +%s.%N)
  end_within 60 "$pid" ringmate
  ended=$(date +%s.%N)
  took=$(seconds_between "$began" "$ended")
  echo "the run ended $took s after the third refusal"
  expect_rc 1
  grep -qaF "  CARRIER LOST" "$work/out" || fail "no CARRIER LOST: $(tail -c 300 "$work/out" | od -c | tail -8)"
  within_30 "$took" || fail "the run took more than 30 s after the third refusal"
  [ "$(grep -c ' node.connect$' "$work/sim.log")" = 3 ] || fail "not three connect commands"
  password_gone_after_disconnect "$work/out"
  grep -qF "ringmate: the run ended: carrier lost (exit 1); tries: 1 local dial, 3 connect commands, 0 dial commands;" \
    "$work/err" || fail "the summary does not say so: $(cat "$work/err")"
}

# One script a city: the same dialogue suits the telnet board and the
# built-in one (Name?, Password?, Command? twice, then Q:).
script() {  # CITY NUMBER
  printf '1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/%s/2400,USER,SECRET\r\n%s\r\n' "$1" "$2"
  printf 'W:30:Name?\r\nS:TESTER\r\nW:10:Password?\r\nS:SECRET\r\nW:10:Command?\r\nS:m\r\nW:10:Command?\r\nQ:\r\n'
}

run_cases "$@"
