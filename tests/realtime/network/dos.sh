#!/usr/bin/env bash
# Two RINGMATE.COM, each in a headless DOSBox of its own behind its soft
# modem, competing for the one outdial of a city of pcpsim's network: both
# get through in the end, one of them after BUSY, and the records show the
# city never held two at once.
#   dos.sh [CASE...]
set -u
. "$(dirname "$0")/../../harness/realtime.sh"
. "$(dirname "$0")/refusal.sh"

case_one_outdial() {
  printf 'city NYNYC outdials 1\n' > "$work/network"
  # pcpsim at ten times real time, not the usual speed.
  start_sim --speed 10 --network "$work/network" --unlisted builtin --records "$work/records" modem --port 0

  local pids=() n
  for n in 1 2; do
    dos_prepare "$work/c$n"
    cp "$com" "$work/c$n/RINGMATE.COM"
    sed "s/@PORT@/$port/" "$here/DOSNET.SCR" > "$work/c$n/DOSNET.SCR"
    dos_run "$work/c$n" "modem listenport:0" 300 "RINGMATE.COM DOSNET.SCR > OUT.TXT" &
    pids+=($!)
    track $!
  done
  for n in 1 2; do wait "${pids[$((n - 1))]}" || fail "DOSBox $n did not end in time"; done

  local busy=0
  for n in 1 2; do
    rc=$(dos_rc "$work/c$n" 1)
    [ "$rc" = 0 ] || fail "RINGMATE.COM $n ended with $rc"
    grep -qaF "No new messages" "$work/c$n/OUT.TXT" || fail "RINGMATE.COM $n never reached the board's menu"
    busy=$((busy + $(grep -ac "D/NYNYC/9600 BUSY" "$work/c$n/OUT.TXT")))
  done
  [ "$busy" -ge 1 ] || fail "neither caller was ever told BUSY: they did not compete"
  wait_for 5 lines_at_least "$work/records" 2
  "$sim" records "$work/records" > "$work/summary"
  grep -q '^calls 2, ' "$work/summary" || fail "the records do not hold two calls: $(cat "$work/summary")"
  grep -q "^city NYNYC: .*, busy $busy (.*most outdials in use at once 1$" "$work/summary" ||
    fail "the records do not match ($busy BUSY seen): $(grep '^city' "$work/summary")"
  cat "$work/summary"
}

# Three refused logins through DOSBox's soft modem (see refusal.sh).
case_refused-login() {
  network
  start_sim --speed 1 --network "$work/network" modem --port 0
  dos_prepare "$work/c"
  cp "$com" "$work/c/RINGMATE.COM"
  printf '1\r\n9600\r\nATZ\r\nATDT127.0.0.1:%s\r\nC D/NYNYC/9600,alice,WRONGPW\r\n5550123\r\nW:30:Name?\r\nQ:\r\n' \
    "$port" > "$work/c/REFUSED.SCR"
  dos_run "$work/c" "modem listenport:0" 240 "RINGMATE.COM REFUSED.SCR > OUT.TXT" &
  local pid=$! began ended took
  track "$pid"
  wait_for 200 third_refused || fail "no third refusal"
  began=$(date +%s.%N)
  wait "$pid" || fail "DOSBox did not end in time"
  ended=$(date +%s.%N)
  # DOSBox's own start and end are in the figure; it is an upper bound.
  took=$(seconds_between "$began" "$ended")
  echo "DOSBox ended $took s after the third refusal"
  rc=$(dos_rc "$work/c" 1)
  [ "$rc" = 1 ] || fail "RINGMATE.COM ended with $rc"
  grep -qaF "  CARRIER LOST" "$work/c/OUT.TXT" || fail "no CARRIER LOST: $(tail -c 300 "$work/c/OUT.TXT" | od -c | tail -8)"
  within_30 "$took" || fail "the run took more than 30 s after the third refusal"
  [ "$(grep -c ' node.connect$' "$work/sim.log")" = 3 ] || fail "not three connect commands"
  password_gone_after_disconnect "$work/c/OUT.TXT"
}

show_more() {
  local n
  for n in 1 2; do echo "--- RINGMATE.COM $n:"; od -c "$work/c$n/OUT.TXT" 2> /dev/null | tail -12; done
}

run_cases "$@"
