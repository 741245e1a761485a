#!/usr/bin/env bash
# RINGMATE.COM's figures, measured in a headless DOSBox against pcpsim behind
# the soft modem:
#   - the size of RINGMATE.COM;
#   - the memory it keeps while a D: command runs: DOS's free memory seen by
#     MEM before the run, against MEM run from a D: line (what MEM shows
#     missing includes the command interpreter the D: line starts);
#   - whether a 4 KiB burst at 9600 bps during a W: line arrives whole.
#   bench/dos_bench.sh BUILD-FOLDER
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
. tests/harness/dosbox.sh
work=$(mktemp -d)
"$build/pcpsim" --burst 4096 modem > "$work/sim.out" 2> "$work/sim.log" &
sim=$!
trap 'kill -TERM $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
address=""
for _ in $(seq 100); do
  address=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
  [ -n "$address" ] && break
  sleep 0.1
done
[ -n "$address" ] || { echo "pcpsim did not start" >&2; exit 1; }

c=$work/c
dos_prepare "$c"
cp "$build/RINGMATE.COM" "$c/"
printf '%s\r\n' 1 9600 ATZ "ATDT$address" "C D/NYNYC/9600,USER,SECRET" 5551212 \
  "W:30:Name?" "S:BENCH" "W:30:Password?" "S:SECRET" "W:30:Command?" \
  "D:MEM > MEM1.TXT" "S:B" "W:60:End of burst." "Q:" > "$c/BENCH.SCR"
dos_run "$c" "modem listenport:0" 300 "MEM > MEM0.TXT" "RINGMATE.COM BENCH.SCR > OUT.TXT"

size=$(stat -c %s "$build/RINGMATE.COM")
echo "RINGMATE.COM: $size bytes ($(( (size + 1023) / 1024 )) KiB)"

# DOSBox's MEM: "  NNNK of NNNK conventional memory free" (or in bytes).
free_of() { tr -d '\r' < "$1" | grep -i 'conventional' | head -n 1; }
echo "MEM before the run: $(free_of "$c/MEM0.TXT")"
echo "MEM during a D: line: $(free_of "$c/MEM1.TXT")"
number() { free_of "$1" | grep -o '[0-9]*' | head -n 1; }
before=$(number "$c/MEM0.TXT") during=$(number "$c/MEM1.TXT")
[ -n "$before" ] && [ -n "$during" ] && echo "kept while the command runs: $((before - during)) K"

# The burst as the board sends it, and as the program echoed it.
expected=$work/burst
for ((line = 1; line <= 64; line++)); do
  text=$(printf 'BURST %05d ' "$line")
  while [ ${#text} -lt 62 ]; do
    text+=$(printf "\\$(printf '%03o' $((65 + (${#text} + line) % 26)))")
  done
  printf '%s\r\n' "$text"
done > "$expected"
printf '\r\nEnd of burst.' >> "$expected"
if grep -qaF "$(head -c 20 "$expected")" "$c/OUT.TXT" &&
   [ "$(grep -aob 'BURST 00001' "$c/OUT.TXT" | head -n 1 | cut -d: -f1)" != "" ]; then
  at=$(grep -aob 'BURST 00001' "$c/OUT.TXT" | head -n 1 | cut -d: -f1)
  if cmp -s <(tail -c +$((at + 1)) "$c/OUT.TXT" | head -c "$(stat -c %s "$expected")") "$expected"; then
    echo "4 KiB burst at 9600 bps during a wait: arrived whole ($(stat -c %s "$expected") bytes, in order)"
  else
    echo "4 KiB burst at 9600 bps during a wait: NOT whole"
  fi
else
  echo "4 KiB burst at 9600 bps during a wait: not seen"
fi
echo "exit code: $(dos_rc "$c" 2)"
