# Running DOS programs in a headless DOSBox, for the DOS end-to-end tests (the
# harness beside it sources it), bench/dos_bench.sh and
# `make demo-dos`. Source it; then:
#   dos_prepare DIR           DIR becomes drive C: (RC.BAT written there)
#   dos_run DIR SERIAL1 SECS CMD...
#                             runs each CMD in a batch file on C:, with
#                             serial1=SERIAL1; after each CMD its exit code
#                             goes to RCn.TXT (n = 1, 2, ...). DOSBox's own
#                             log goes to DIR/dosbox.log.
#   dos_rc DIR [N]            the exit code of command N (default 1), or "none"
# DOS_CYCLES, when set, is DOSBox's cycles setting for dos_run (default max;
# "fixed N" stands in for a slower PC).
#
# DOSBox always exits 0 itself, and its shell has no %ERRORLEVEL%, so a
# batch file of "if errorlevel" lines, highest first, writes the code down.
# DOS names are 8.3 upper case: the host files the program writes are too.

dos_prepare() {
  local dir=$1 n
  mkdir -p "$dir"
  {
    for ((n = 255; n >= 0; n--)); do echo "if errorlevel $n goto e$n"; done
    for ((n = 255; n >= 0; n--)); do printf ':e%d\r\necho %d>%%1\r\ngoto end\r\n' "$n" "$n"; done
    echo ":end"
  } | sed 's/$/\r/; s/\r\r$/\r/' > "$dir/RC.BAT"
}

dos_run() {
  local dir=$1 serial=$2 secs=$3 n=0 cmd
  shift 3
  {
    echo "@echo off"
    for cmd in "$@"; do
      n=$((n + 1))
      echo "if exist RC$n.TXT del RC$n.TXT"
      echo "$cmd"
      echo "call RC.BAT RC$n.TXT"
    done
  } | sed 's/$/\r/' > "$dir/RUN.BAT"
  cat > "$dir/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=${DOS_CYCLES:-max}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=$serial
serial2=dummy
[dos]
xms=true
ems=true
umb=true
[autoexec]
mount c "$dir"
c:
call RUN.BAT
exit
CONF
  local home status=0
  home=$(mktemp -d)
  # Under set -e a time-out would end the caller here and leave the home behind.
  HOME=$home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 "$secs" dosbox -conf "$dir/dosbox.conf" -noconsole > "$dir/dosbox.log" 2>&1 < /dev/null ||
    status=$?
  rm -rf "$home"
  return $status
}

dos_rc() {
  local f="$1/RC${2:-1}.TXT"
  if [ -f "$f" ]; then tr -d ' \r\n' < "$f"; else echo none; fi
}
