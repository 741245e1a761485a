# What the machine may hand the real ringmate that is not what it expects: a
# transcript that is a FIFO, a link or a file others read, a script that is a
# device or has no end, a network port out of range. One case per test.
if(TARGET pcpsim)
  foreach(case transcript-fifo-unread transcript-fifo-stalled transcript-symlink transcript-mode transcript-break-exit script-device port-range)
    add_test(NAME linux_misuse_${case}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/linux/misuse.sh ${case})
    set_tests_properties(linux_misuse_${case} PROPERTIES TIMEOUT 300 LABELS "realtime;linux")
  endforeach()
endif()
