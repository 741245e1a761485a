# Proof that the logic stays freestanding, so it still builds for DOS.
#
# 1. Every #include <...> in the logic names one of the freestanding headers
#    that DOS build can use (a stray <string> fails here, whatever the
#    compiler would let through).
# 2. The logic compiles for a 16-bit real-mode target with no exceptions, no
#    RTTI and no hosted library, and links with nothing but the bare
#    backend: a `new`, a throw or a library call is an undefined symbol.

set(LOGIC_HEADERS)
foreach(dir IN LISTS LOGIC_DIRS)
  file(GLOB dir_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
  list(APPEND LOGIC_HEADERS ${dir_headers})
endforeach()
set(FREESTANDING_CHECKED
  ${LOGIC_SOURCES} ${LOGIC_HEADERS}
  ${CMAKE_SOURCE_DIR}/src/platform/platform.h
  ${CMAKE_SOURCE_DIR}/src/platform/bare/platform.cpp)

string(REPLACE ";" "\n" checked_lines "${FREESTANDING_CHECKED}")
file(WRITE ${CMAKE_BINARY_DIR}/freestanding-files.txt "${checked_lines}\n")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/freestanding-includes.ok
  COMMAND ${CMAKE_COMMAND} -DLIST=${CMAKE_BINARY_DIR}/freestanding-files.txt
          -DSTAMP=${CMAKE_BINARY_DIR}/freestanding-includes.ok
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
  DEPENDS ${FREESTANDING_CHECKED} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
  VERBATIM
  COMMENT "Checking that the logic includes only freestanding headers")
add_custom_target(freestanding_includes ALL DEPENDS ${CMAKE_BINARY_DIR}/freestanding-includes.ok)

set(REAL_MODE_FLAGS -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics)
add_executable(freestanding_check ${LOGIC_SOURCES} src/platform/bare/platform.cpp)
target_include_directories(freestanding_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(freestanding_check PRIVATE ${REAL_MODE_FLAGS})
target_link_options(freestanding_check PRIVATE -m16 -nostdlib -static -no-pie
  -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/real-mode.ld -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
add_dependencies(freestanding_check freestanding_includes)

# On the real-mode target the receive count is shared with the interrupt
# handler; its decrement in ReadChar must be one locked instruction, and the
# handler's increment too, never a call into a runtime library.
add_test(NAME real_mode_ring_count_is_changed_by_single_locked_instructions
  COMMAND bash -c "set -o pipefail
    objdump -d -M i8086 --disassemble=_ZN7ComPort8ReadCharERh \"$0\" | grep -q 'lock decw' &&
    objdump -d -M i8086 --disassemble=_ZN7ComPort11RxInterruptEv \"$0\" | grep -q 'lock incw' &&
    ! objdump -d -M i8086 \"$0\" | grep -q '__atomic'" $<TARGET_FILE:freestanding_check>)
