#!/usr/bin/env bash
# Two RINGMATE.COM, each in a headless DOSBox of its own behind its soft
# modem, competing for the one outdial of a city of pcpsim's network: both
# get through in the end, one of them after BUSY, and the records show the
# city never held two at once.
#   dos.sh [CASE...]
set -u
. "$(dirname "$0")/../../harness/realtime.sh"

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

show_more() {
  local n
  for n in 1 2; do echo "--- RINGMATE.COM $n:"; od -c "$work/c$n/OUT.TXT" 2> /dev/null | tail -12; done
}

run_cases "$@"
