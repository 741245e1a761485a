# Read by ctest after pcpsim's discovered tests: the floods' labels (see
# Pcpsim.cmake).
foreach(test IN LISTS PCPSIM_FLOOD_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "realtime;linux;sanitize")
endforeach()
