# Many ringmate processes over RFC 2217 against one pcpsim that plays a
# shared network, with Debian's telnetd behind socat as a one-line board.
if(TARGET pcpsim AND TARGET ringmate)
  add_test(NAME network_many_callers
    COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
            bash ${CMAKE_SOURCE_DIR}/tests/network/run.sh 40)
  set_tests_properties(network_many_callers PROPERTIES TIMEOUT 900 LABELS "realtime;linux" COST 150)
endif()

# Two RINGMATE.COM in two DOSBoxes competing for one outdial.
if(TARGET pcpsim AND TARGET ringmate_dos)
  realtime_tests(SCRIPT tests/network/dos.sh PREFIX dos_network_ LABELS dos TIMEOUT 400 COST 60)
endif()
