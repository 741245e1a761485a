# Sourced by the board tests: what the telnet board's call must show.
# The board's part of the output: its texts byte for byte, and its echo of
# what the script typed (telnetd's terminal echoes, and turns LF into CR LF),
# nothing of telnet's own. Where the echo of a line's LF falls against the
# board's next prompt is a matter of timing, so the whole is compared
# without its line ends.
expect_telnet_board_echoed() {
  local all flat
  all=$(cat "$1")
  case $all in
    *$'Welcome to the Loopback Board\r\n\r\nName? '*) ;;
    *) fail "the board's welcome did not arrive as sent" ;;
  esac
  case $all in
    *$'No new messages, M.\r\nCommand?'*) ;;
    *) fail "the board's answer did not arrive as sent" ;;
  esac
  flat=$(printf '%s' "Welcome${all#*Welcome}" | tr -d '\r\n')
  case $flat in
    'Welcome to the Loopback BoardName? TESTERPassword? SECRETCommand? mNo new messages, M.Command?'*) ;;
    *) fail "the board's texts and echo came as: $flat" ;;
  esac
  case $all in *$'\xff'*) fail "a telnet byte reached the program" ;; esac
}

