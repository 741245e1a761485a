# The terminal under job control (an interactive bash driven on a
# pseudo-terminal: stop and bg, stop and fg, & and fg), an Esc during a wait
# that reads no keys, and a script open cut short by a signal, with the real
# ringmate against the real pcpsim. One case per test, so ctest runs them
# side by side.
if(TARGET pcpsim)
  realtime_tests(SCRIPT tests/realtime/linux/jobs.sh PREFIX linux_jobs_ LABELS linux TIMEOUT 300)
endif()
