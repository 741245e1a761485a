# What the machine may hand the real ringmate that is not what it expects: a
# transcript that is a FIFO, a link or a file others read, a script that is a
# device or has no end, a network port out of range. One case per test.
if(TARGET pcpsim)
  realtime_tests(SCRIPT tests/realtime/linux/misuse.sh PREFIX linux_misuse_ LABELS linux TIMEOUT 300 COST 20)
endif()
