# The real-time cases of a shell script of the tests, a ctest test each:
#
#   realtime_tests(SCRIPT tests/realtime/linux/e2e.sh PREFIX linux_call_ LABELS linux
#                  TIMEOUT 120 [COST N])
#
# The script lists its own cases (SCRIPT --cases, tests/harness/realtime.sh),
# so a case is named once, in the script; the test of case NAME is
# PREFIX followed by NAME and runs `SCRIPT NAME`. Each test carries the label
# realtime (the slow tier: make test runs it, make check does not) and
# LABELS, may run TIMEOUT seconds, counts exit code 77 as skipped, and finds
# the programs this build makes in RINGMATE, PCPSIM, RINGMATE_COM and
# VECTORS_COM. COST (10 unless given) has ctest start the longest cases
# first on a fresh build, before it has timed them itself, and the fast
# tier's short tests after them, where they fill the gaps. A test whose name
# matches RINGMATE_SANITIZED_CASES (a regular expression the Makefile gives
# the sanitizer builds) is labelled sanitize too: make tsan and make asan run
# the labels fast and sanitize.
function(realtime_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SCRIPT;PREFIX;TIMEOUT;COST" "LABELS")
  if(NOT arg_COST)
    set(arg_COST 10)
  endif()
  set(script ${CMAKE_SOURCE_DIR}/${arg_SCRIPT})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script}
               ${CMAKE_SOURCE_DIR}/tests/harness/realtime.sh)
  execute_process(COMMAND bash ${script} --cases OUTPUT_VARIABLE cases ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR cases STREQUAL "")
    message(FATAL_ERROR "${arg_SCRIPT} --cases listed no cases: ${errors}")
  endif()
  string(STRIP "${cases}" cases)
  string(REPLACE "\n" ";" cases "${cases}")

  set(env)
  if(TARGET ringmate)
    list(APPEND env RINGMATE=$<TARGET_FILE:ringmate>)
  endif()
  if(TARGET pcpsim)
    list(APPEND env PCPSIM=$<TARGET_FILE:pcpsim>)
  endif()
  if(TARGET ringmate_dos)
    list(APPEND env RINGMATE_COM=${CMAKE_BINARY_DIR}/RINGMATE.COM)
  endif()
  if(TARGET vectors_dos)
    list(APPEND env VECTORS_COM=${CMAKE_BINARY_DIR}/VECTORS.COM)
  endif()

  foreach(case IN LISTS cases)
    add_test(NAME ${arg_PREFIX}${case} COMMAND ${CMAKE_COMMAND} -E env ${env} bash ${script} ${case})
    set_tests_properties(${arg_PREFIX}${case} PROPERTIES TIMEOUT ${arg_TIMEOUT}
                         LABELS "realtime;${arg_LABELS}" SKIP_RETURN_CODE 77)
    if(RINGMATE_SANITIZED_CASES AND "${arg_PREFIX}${case}" MATCHES "${RINGMATE_SANITIZED_CASES}")
      set_property(TEST ${arg_PREFIX}${case} APPEND PROPERTY LABELS sanitize)
    endif()
    set_tests_properties(${arg_PREFIX}${case} PROPERTIES COST ${arg_COST})
  endforeach()
endfunction()
