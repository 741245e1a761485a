# Signals at every moment of a call, and a line that vanishes, with the real
# ringmate under script(1) against pcpsim with its far side sped up. The
# seeded runs are dealt out over several tests by the script itself, so
# ctest runs them side by side; a failing seed is replayed alone with
# tests/realtime/linux/signals.sh SEED.
if(TARGET pcpsim)
  realtime_tests(SCRIPT tests/realtime/linux/signals.sh PREFIX linux_signals_ LABELS linux TIMEOUT 300 COST 60)
endif()
