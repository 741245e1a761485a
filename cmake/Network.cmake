# Many ringmate processes over RFC 2217 against one pcpsim that plays a
# shared network, with Debian's telnetd behind socat as a one-line board.
if(TARGET pcpsim AND TARGET ringmate)
  realtime_tests(SCRIPT tests/realtime/network/run.sh PREFIX network_ LABELS linux TIMEOUT 900 COST 150)
endif()

# Two RINGMATE.COM in two DOSBoxes competing for one outdial.
if(TARGET pcpsim AND TARGET ringmate_dos)
  realtime_tests(SCRIPT tests/realtime/network/dos.sh PREFIX dos_network_ LABELS dos TIMEOUT 400 COST 60)
endif()
