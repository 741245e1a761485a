# The telnet COM port option, shared by the host's network serial line and
# pcpsim's server.
add_library(rfc2217 STATIC ${CMAKE_SOURCE_DIR}/src/hosted/net/rfc2217.cpp)
target_include_directories(rfc2217 PUBLIC ${CMAKE_SOURCE_DIR}/src)

add_executable(rfc2217_tests ${CMAKE_SOURCE_DIR}/tests/hosted/net/rfc2217_test.cpp)
target_link_libraries(rfc2217_tests PRIVATE rfc2217 GTest::gtest GTest::gtest_main)
gtest_discover_tests(rfc2217_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS fast)
