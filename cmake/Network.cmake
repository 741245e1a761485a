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
  add_test(NAME dos_network_one_outdial
    COMMAND ${CMAKE_COMMAND} -E env RINGMATE_COM=${CMAKE_BINARY_DIR}/RINGMATE.COM PCPSIM=$<TARGET_FILE:pcpsim>
            bash ${CMAKE_SOURCE_DIR}/tests/network/dos.sh)
  set_tests_properties(dos_network_one_outdial PROPERTIES TIMEOUT 400 LABELS "realtime;dos" COST 60)
endif()
