#!/bin/sh
# A bulletin board of a few lines, for Debian's telnetd to run in place of
# login, so a script can call a board of your own through pcpsim's
# phonebook (see the README):
#   socat TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr,fork \
#         EXEC:"/usr/sbin/telnetd -h -E $PWD/examples/board.sh",nofork
# It asks for a name, a password and a command, as telnet.scr and
# TELNET.SCR expect, and says goodbye after the second command.

# A line, as a board's input routine takes it. The dialer ends each answer
# with CR LF, and the terminal telnetd gives the board makes each of them a
# line end: the blank line after each answer is skipped.
line() {
  while :; do
    IFS= read -r got || exit 0
    [ -n "$got" ] && return 0
  done
}
printf 'Welcome to the Loopback Board\n\nName? '
line
name=$got
printf 'Password? '
line
printf 'Command? '
line
printf 'No new messages, %s.\nCommand? ' "$name"
line
printf 'Goodbye!\n'
