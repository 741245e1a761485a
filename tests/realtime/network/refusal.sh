# What a run does once a login the network refuses three times has it clear
# the call, where the carrier is real (over pcpsim's RFC 2217 port, through
# DOSBox's soft modem): the run must end within 30 seconds of the third
# refusal with CARRIER LOST and exit 1, and the password must never reach
# standard output once the carrier has gone. pcpsim runs at real speed
# there: the figure is the time a user waits. Sourced by run.sh and dos.sh.

# A network with one account, whose password the script gets wrong.
network() {
  local account
  account=$(printf 'sesame\n' | "$sim" passwd alice) || abort "no account line"
  printf 'city NYNYC outdials 1\nboard NYNYC 5550123 127.0.0.1:1 raw\n%s\n' "$account" > "$work/network"
}

# Seconds from BEGAN to ENDED (date +%s.%N), to a tenth; and whether they
# are within 30.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
within_30() { awk -v e="$1" 'BEGIN { exit !(e <= 30) }'; }

# OUT: after the network's DISCONNECTED, no byte of the password.
password_gone_after_disconnect() {
  local after
  after=$(awk 'found { print } /DISCONNECTED/ { found = 1 }' "$1")
  [ -n "$(grep -aF DISCONNECTED "$1")" ] || fail "the network never said DISCONNECTED"
  printf '%s' "$after" | grep -qaF WRONGPW && fail "the password went by after the carrier had gone"
  return 0
}

third_refused() { [ "$(grep -c ' node.refused' "$work/sim.log")" -ge 3 ]; }
