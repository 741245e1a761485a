# The Linux machine's keyboard: the controlling terminal, decoded into BIOS
# keystrokes, and its tests.
file(GLOB HOSTKEYS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/host/keys/*.cpp)
add_library(hostkeys STATIC ${HOSTKEYS_SOURCES})
target_include_directories(hostkeys PUBLIC ${CMAKE_SOURCE_DIR}/src)

file(GLOB HOSTKEYS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/host/keys/*.cpp)
add_executable(host_key_tests ${HOSTKEYS_TESTS})
target_link_libraries(host_key_tests PRIVATE hostkeys GTest::gtest GTest::gtest_main)
gtest_discover_tests(host_key_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS fast)
