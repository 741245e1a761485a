# Whole calls through pcpsim's phonebook to boards on 127.0.0.1: Debian's
# telnetd and a raw TCP board, by the Linux program over a pseudo-terminal
# and over RFC 2217.
if(TARGET pcpsim AND TARGET ringmate)
  realtime_tests(SCRIPT tests/realtime/boards/run.sh PREFIX board_call_ LABELS linux TIMEOUT 300)
endif()

# The same from RINGMATE.COM in a headless DOSBox, through its soft modem.
if(TARGET pcpsim AND TARGET ringmate_dos)
  realtime_tests(SCRIPT tests/realtime/dos/boards/run.sh PREFIX dos_board_call_ LABELS dos TIMEOUT 300 COST 30)
endif()
