#!/usr/bin/env bash
# Many Linux ringmate processes over RFC 2217 against one pcpsim that plays a
# shared network: three cities of two outdials each, a one-line board that is
# Debian's telnetd behind socat, and the built-in board elsewhere. Checks that
# every run ends as documented (Q: exit 0, or a retries-exhausted exit 1), that
# the records account for every call, that no city ever had more callers than
# outdials, and that the BUSY answers the callers saw are the records' own.
# The numbers of the other two cities reach the built-in board
# (--unlisted builtin).
#   run.sh [CALLERS]   (40 unless given)
set -u
prog=${RINGMATE:?set RINGMATE to the program}
sim=${PCPSIM:?set PCPSIM to pcpsim}
boards=$(cd "$(dirname "$0")/../boards" && pwd)
callers=${1:-40}
work=$(mktemp -d)
sim_pid="" board_pid=""
cleanup() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
for n in 1 2 3 4; do export RINGMATE_COM$n="$work/no-com$n"; done

free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
listening() { ss -ltn "sport = :$1" 2>/dev/null | grep -q LISTEN; }

# The telnet board: our board script in place of login, one telnetd a connection.
mkdir "$work/board"
cp "$boards/board.sh" "$work/board/"
echo "$work/board.log" > "$work/board/LOG"
: > "$work/board.log"
board_port=$(free_port)
socat "TCP-LISTEN:$board_port,bind=127.0.0.1,reuseaddr,fork" \
  "EXEC:/usr/sbin/telnetd -E $work/board/board.sh,nofork" 2> "$work/socat.log" &
board_pid=$!
for _ in $(seq 50); do listening "$board_port" && break; sleep 0.1; done
listening "$board_port" || { echo "the board did not start"; cat "$work/socat.log"; exit 1; }

cat > "$work/network" <<NET
# three cities of two outdials; the telnet board takes one caller at a time
city NYNYC outdials 2
city CAOAK outdials 2
city DCWAS outdials 2
board NYNYC 555-0123 127.0.0.1:$board_port telnet lines 1
NET
"$sim" check-network "$work/network" > /dev/null || { echo "a bad network file"; exit 1; }

"$sim" --speed 20 --network "$work/network" --unlisted builtin --records "$work/records" rfc2217 \
  > "$work/sim.out" 2> "$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  line=$(head -n 1 "$work/sim.out" 2>/dev/null)
  [ -n "$line" ] && break
  sleep 0.1
done
[ -n "$line" ] || { echo "pcpsim did not start"; cat "$work/sim.log"; exit 1; }

# One script a city: the same dialogue suits the telnet board and the
# built-in one (Name?, Password?, Command? twice, then Q:).
script() {  # CITY NUMBER
  printf '1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/%s/2400,USER,SECRET\r\n%s\r\n' "$1" "$2"
  printf 'W:30:Name?\r\nS:TESTER\r\nW:10:Password?\r\nS:SECRET\r\nW:10:Command?\r\nS:m\r\nW:10:Command?\r\nQ:\r\n'
}
script NYNYC 5550123 > "$work/NYNYC.SCR"
script CAOAK 5550100 > "$work/CAOAK.SCR"
script DCWAS 5550200 > "$work/DCWAS.SCR"
cities=(NYNYC CAOAK DCWAS)

pids=()
for i in $(seq "$callers"); do
  city=${cities[$((i % 3))]}
  echo "$city" > "$work/city.$i"
  RINGMATE_COM1=$line timeout 600 "$prog" "$work/$city.SCR" > "$work/out.$i" 2> "$work/err.$i" < /dev/null &
  pids+=($!)
done
# One more caller is killed in the middle of its call: what it held goes
# back with its connection, and it has its record like the others.
echo NYNYC > "$work/city.killed"
RINGMATE_COM1=$line "$prog" "$work/NYNYC.SCR" > "$work/out.killed" 2> /dev/null < /dev/null &
victim=$!
sleep 4
kill -KILL "$victim"
wait "$victim" 2> /dev/null
for i in $(seq "$callers"); do
  wait "${pids[$((i - 1))]}"
  echo $? > "$work/rc.$i"
done

# Every run ends as documented.
ok=0 exhausted=0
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
calls=$((callers + 1))
for _ in $(seq 100); do [ "$(wc -l < "$work/records")" -ge "$calls" ] && break; sleep 0.1; done
kill -USR1 "$sim_pid"
for _ in $(seq 50); do grep -q ' state calls' "$work/sim.log" && break; sleep 0.1; done
grep -q ' state calls 0; NYNYC 0/2; CAOAK 0/2; DCWAS 0/2; board NYNYC 5550123 0/1$' "$work/sim.log" \
  || fail "the live state after the runs is not all free: $(grep ' state ' "$work/sim.log")"
records=$(wc -l < "$work/records")
[ "$records" = "$calls" ] || fail "$records records for $calls calls"
"$sim" records "$work/records" > "$work/summary" || fail "pcpsim records failed"
cat "$work/summary"
grep -q "^calls $calls, " "$work/summary" || fail "the summary does not count $calls calls"
grep -q '^ended closed (caller): 1$' "$work/summary" || fail "the killed caller's call is not recorded as closed"
grep -q '^unreadable' "$work/summary" && fail "unreadable records"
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

if [ "$failures" -gt 0 ]; then
  echo "--- pcpsim's log (end):"; tail -30 "$work/sim.log"
  exit 1
fi
echo "PASS"
