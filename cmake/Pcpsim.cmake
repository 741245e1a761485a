# pcpsim: the far side's models on a real line (a pseudo-terminal, an
# RFC 2217 server) or against Ringmate's own logic in virtual time.
# Its folders by job: the line servers, the exchange to real boards, the runs
# in virtual time; what every mode shares at the top.
file(GLOB PCPSIM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sim/pcpsim/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/pcpsim/lines/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/pcpsim/exchange/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/pcpsim/service/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/pcpsim/virtual_time/*.cpp)
list(REMOVE_ITEM PCPSIM_SOURCES ${CMAKE_SOURCE_DIR}/sim/pcpsim/main.cpp)
add_library(pcpsimlib STATIC ${PCPSIM_SOURCES})
# What pcpsim tells systemd (Type=notify) goes through Debian's libsystemd.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_include_directories(pcpsimlib PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
# The logic calls the seam and the seam calls ProgramEntry: one group.
target_link_libraries(pcpsimlib PUBLIC findings "$<LINK_GROUP:RESCAN,virtualpc,logic>" pcmodel sim rfc2217 transcript Threads::Threads crypt
                      PkgConfig::LIBSYSTEMD)

add_executable(pcpsim ${CMAKE_SOURCE_DIR}/sim/pcpsim/main.cpp)
target_link_libraries(pcpsim PRIVATE pcpsimlib)
set_target_properties(pcpsim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

file(GLOB PCPSIM_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/sim/pcpsim/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/sim/pcpsim/lines/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/sim/pcpsim/exchange/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/sim/pcpsim/service/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/sim/pcpsim/virtual_time/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/harness/pcpsim/*.cpp)
add_executable(pcpsim_tests ${PCPSIM_TEST_SOURCES})
target_link_libraries(pcpsim_tests PRIVATE pcpsimlib GTest::gtest GTest::gtest_main)
target_include_directories(pcpsim_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(pcpsim_tests PRIVATE PCPSIM_PATH="$<TARGET_FILE:pcpsim>"
                           RINGMATE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(pcpsim_tests pcpsim)
# The floods run pcpsim against boards and callers that flood or never read
# for seconds of real time: the slow tier. They drive pcpsim's threads and
# its bounds on every call, so the sanitizer builds run them too. A list
# cannot pass through gtest_discover_tests's PROPERTIES, so their labels are
# set by a file ctest reads after the discovered tests.
set(PCPSIM_FLOODS "Floods/*:Ways/*")
gtest_discover_tests(pcpsim_tests DISCOVERY_TIMEOUT 30 TEST_FILTER "-${PCPSIM_FLOODS}" PROPERTIES LABELS fast)
gtest_discover_tests(pcpsim_tests DISCOVERY_TIMEOUT 30 TEST_FILTER "${PCPSIM_FLOODS}" TEST_LIST PCPSIM_FLOOD_TESTS
                     PROPERTIES TIMEOUT 120)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/cmake/PcpsimFloodLabels.cmake)

install(TARGETS pcpsim)

# No function in pcpsim over about 80 lines: the listing script finds none,
# and it does find one planted in a fixture of its own, or it proves nothing.
if(NOT RINGMATE_SANITIZE)
add_test(NAME pcpsim_functions_are_short
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/long-functions --max 80 ${CMAKE_SOURCE_DIR}/sim/pcpsim)
string(REPEAT "    ++N;\n" 80 PLANTED_BODY)
file(WRITE ${CMAKE_BINARY_DIR}/long-function-fixture.cpp
     "// Planted: one function of 82 lines.\nint Long(int N) {\n${PLANTED_BODY}}\n")
add_test(NAME long_functions_check_finds_a_planted_one
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/long-functions --max 80
          ${CMAKE_BINARY_DIR}/long-function-fixture.cpp)
set_tests_properties(long_functions_check_finds_a_planted_one PROPERTIES
  PASS_REGULAR_EXPRESSION "long-function-fixture.cpp:2: Long \\(82 lines\\)")
set_tests_properties(pcpsim_functions_are_short long_functions_check_finds_a_planted_one PROPERTIES LABELS fast)
endif()
