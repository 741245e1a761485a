# Signals at every moment of a call, and a line that vanishes, with the real
# ringmate under script(1) against pcpsim with its far side sped up. The
# seeded runs are dealt out over several tests, so ctest runs them side by
# side; a failing seed is replayed alone with tests/linux/signals.sh SEED.
if(TARGET pcpsim)
  set(SIGNAL_RUNS 100)
  set(SIGNAL_TESTS 23)
  set(dealt 0)
  foreach(seed RANGE 1 ${SIGNAL_RUNS})
    # Dealt in turn, so each test gets a mix of short and long moments.
    math(EXPR group "${dealt} % ${SIGNAL_TESTS}")
    list(APPEND signal_group_${group} ${seed})
    math(EXPR dealt "${dealt} + 1")
  endforeach()

  math(EXPR last "${SIGNAL_TESTS} - 1")
  foreach(group RANGE ${last})
    list(JOIN signal_group_${group} "-" name)
    add_test(NAME linux_signals_${name}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/linux/signals.sh ${signal_group_${group}})
    set_tests_properties(linux_signals_${name} PROPERTIES TIMEOUT 300 LABELS linux)
  endforeach()

  foreach(case vanish-stage1 vanish-stage3 vanish-wait)
    add_test(NAME linux_signals_${case}
      COMMAND ${CMAKE_COMMAND} -E env RINGMATE=$<TARGET_FILE:ringmate> PCPSIM=$<TARGET_FILE:pcpsim>
              bash ${CMAKE_SOURCE_DIR}/tests/linux/signals.sh ${case})
    set_tests_properties(linux_signals_${case} PROPERTIES TIMEOUT 120 LABELS linux)
  endforeach()
endif()
