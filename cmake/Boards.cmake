# Whole calls through pcpsim's phonebook to boards on 127.0.0.1: Debian's
# telnetd and a raw TCP board, by the Linux program over a pseudo-terminal
# and over RFC 2217.
if(TARGET pcpsim AND TARGET ringmate)
  foreach(case phonebook telnet-pty telnet-rfc2217 raw-pty raw-rfc2217 busy)
    add_test(NAME board_call_${case}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/boards/run.sh ${case})
    set_tests_properties(board_call_${case} PROPERTIES TIMEOUT 300 LABELS linux)
  endforeach()
endif()

# The same from RINGMATE.COM in a headless DOSBox, through its soft modem.
if(TARGET pcpsim AND TARGET ringmate_dos)
  foreach(case telnet raw null-telnet)
    add_test(NAME dos_board_call_${case}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE_COM=${CMAKE_BINARY_DIR}/RINGMATE.COM PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/dos/boards/run.sh ${case})
    set_tests_properties(dos_board_call_${case} PROPERTIES TIMEOUT 300 LABELS dos)
  endforeach()
endif()
