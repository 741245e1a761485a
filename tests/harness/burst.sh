# The first BYTES of the burst pcpsim sends (--burst, --talk): lines of 62
# letters with their number, each ended by CR LF. Sourced by the real-time
# harness and by the DOS bench, which compare what arrived against it.
burst() {
  awk -v bytes="$1" 'BEGIN {
    for (line = 1; length(out) < bytes; line++) {
      text = sprintf("BURST %05d ", line % 100000)
      while (length(text) < 62) text = text sprintf("%c", 65 + (length(text) + line) % 26)
      out = out text "\r\n"
    }
    printf "%s", substr(out, 1, bytes)
  }'
}
