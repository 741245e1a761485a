# The line devices behind the Linux machine's COM port: ttys and network
# serial ports.
file(GLOB HOSTLINES_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/host/lines/*.cpp)
add_library(hostlines STATIC ${HOSTLINES_SOURCES})
target_include_directories(hostlines PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(hostlines PUBLIC rfc2217 Threads::Threads)

file(GLOB HOSTLINES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/host/lines/*.cpp)
add_executable(host_line_tests ${HOSTLINES_TEST_SOURCES})
target_link_libraries(host_line_tests PRIVATE hostlines GTest::gtest GTest::gtest_main)
gtest_discover_tests(host_line_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS fast)
