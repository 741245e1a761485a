#!/usr/bin/env bash
# Two RINGMATE.COM, each in a headless DOSBox of its own behind its soft
# modem, competing for the one outdial of a city of pcpsim's network: both
# get through in the end, one of them after BUSY, and the records show the
# city never held two at once.
set -u
here=$(cd "$(dirname "$0")" && pwd)
com=${RINGMATE_COM:?set RINGMATE_COM to RINGMATE.COM}
sim=${PCPSIM:?set PCPSIM to pcpsim}
. "$here/../harness/dosbox.sh"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

printf 'city NYNYC outdials 1\n' > "$work/network"
"$sim" --speed 10 --network "$work/network" --unlisted builtin --records "$work/records" modem --port 0 \
  > "$work/sim.out" 2> "$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  first=$(head -n 1 "$work/sim.out" 2>/dev/null)
  [ -n "$first" ] && break
  sleep 0.1
done
[ -n "$first" ] || { echo "pcpsim did not start"; cat "$work/sim.log"; exit 1; }
port=${first##*:}

pids=()
for n in 1 2; do
  dos_prepare "$work/c$n"
  cp "$com" "$work/c$n/RINGMATE.COM"
  sed "s/@PORT@/$port/" "$here/DOSNET.SCR" > "$work/c$n/DOSNET.SCR"
  dos_run "$work/c$n" "modem listenport:0" 300 "RINGMATE.COM DOSNET.SCR > OUT.TXT" &
  pids+=($!)
done
for n in 1 2; do wait "${pids[$((n - 1))]}" || fail "DOSBox $n did not end in time"; done

busy=0
for n in 1 2; do
  rc=$(dos_rc "$work/c$n" 1)
  [ "$rc" = 0 ] || fail "RINGMATE.COM $n ended with $rc"
  grep -qaF "No new messages" "$work/c$n/OUT.TXT" || fail "RINGMATE.COM $n never reached the board's menu"
  busy=$((busy + $(grep -ac "D/NYNYC/9600 BUSY" "$work/c$n/OUT.TXT")))
done
[ "$busy" -ge 1 ] || fail "neither caller was ever told BUSY: they did not compete"
for _ in $(seq 50); do [ "$(wc -l < "$work/records" 2>/dev/null)" -ge 2 ] && break; sleep 0.1; done
"$sim" records "$work/records" > "$work/summary"
grep -q '^calls 2, ' "$work/summary" || fail "the records do not hold two calls: $(cat "$work/summary")"
grep -q "^city NYNYC: .*, busy $busy (.*most outdials in use at once 1$" "$work/summary" ||
  fail "the records do not match ($busy BUSY seen): $(grep '^city' "$work/summary")"

if [ "$failures" -gt 0 ]; then
  for n in 1 2; do echo "--- RINGMATE.COM $n:"; od -c "$work/c$n/OUT.TXT" 2>/dev/null | tail -12; done
  echo "--- pcpsim's log:"; tail -30 "$work/sim.log"
  exit 1
fi
cat "$work/summary"
echo "ok: two DOSBoxes, one outdial"
