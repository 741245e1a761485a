#!/bin/sh
# The test's telnet board: telnetd runs it on a pseudo-terminal in place of
# login (-E). It writes what reached it to the log named in the first line
# of its own directory's LOG file, so the test can check every line.
log=$(cat "$(dirname "$0")/LOG" 2>/dev/null)
[ -n "$log" ] || log=/dev/null
# telnetd hangs the board's terminal up when the connection goes.
trap 'echo closed >> "$log"; exit 0' HUP
# A line, as a board's input routine takes it: a blank line (the LF of the
# dialer's CR LF) is skipped.
line() {
  while :; do
    IFS= read -r got || return 1
    [ -n "$got" ] && return 0
  done
}
printf 'Welcome to the Loopback Board\n\nName? '
line || { echo "closed before the name" >> "$log"; exit 0; }
echo "name=$got" >> "$log"
printf 'Password? '
line || { echo "closed before the password" >> "$log"; exit 0; }
echo "password=$got" >> "$log"
printf 'Command? '
line || { echo "closed before the command" >> "$log"; exit 0; }
echo "command=$got" >> "$log"
printf 'No new messages, %s.\nCommand? ' "$(echo "$got" | tr a-z A-Z)"
if line; then echo "more=$got" >> "$log"; else echo "closed" >> "$log"; fi
