#!/bin/sh
# The test's raw TCP board (socat runs it per connection): 0xFF and NUL in
# its greeting and its goodbye, the dialer's first six bytes logged in hex,
# and then it closes the connection while the dialer is waiting.
log=$(cat "$(dirname "$0")/LOG" 2>/dev/null)
[ -n "$log" ] || log=/dev/null
printf 'Raw board \377\000\r\nName? '
head -c 6 | od -An -tx1 | tr -s ' \n' ' ' >> "$log"
echo >> "$log"
printf 'Hi\r\nbye \377\000!\r\n'
