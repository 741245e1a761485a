# The terminal under job control (an interactive bash driven on a
# pseudo-terminal: stop and bg, stop and fg, & and fg), an Esc during a wait
# that reads no keys, and a script open cut short by a signal, with the real
# ringmate against the real pcpsim. One case per test, so ctest runs them
# side by side.
if(TARGET pcpsim)
  foreach(case esc-wait stop-bg stop-fg background-fg fifo-break fifo-term)
    add_test(NAME linux_jobs_${case}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/linux/jobs.sh ${case})
    set_tests_properties(linux_jobs_${case} PROPERTIES TIMEOUT 300 LABELS linux)
  endforeach()
endif()
