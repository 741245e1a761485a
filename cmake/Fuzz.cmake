# libFuzzer targets, in a build of their own made with clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DRINGMATE_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_targets
# tools/fuzz builds them and runs each for a while. The logic and the machine
# pieces each target drives are compiled again here with the fuzzer's
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer; nothing of the
# ordinary build is changed.
option(RINGMATE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT RINGMATE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "RINGMATE_FUZZ needs clang (CC=clang CXX=clang++); no fuzz targets are made")
  return()
endif()

set(FUZZ_COMPILE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
set(FUZZ_LINK_FLAGS -fsanitize=fuzzer,address,undefined)
set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

# The logic as the other machines build it (no exceptions, no type
# information), with its module state gathered where a target can put it
# back as a fresh process has it (tests/fuzz/logic_state.h). The end of a run
# comes back to the target as an exception through the logic's frames, so
# they keep their unwind tables.
add_library(fuzzlib_logic STATIC ${LOGIC_SOURCES})
target_include_directories(fuzzlib_logic PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzzlib_logic PRIVATE ${FUZZ_COMPILE_FLAGS} -fno-exceptions -fno-rtti
  -fasynchronous-unwind-tables -include ${FUZZ_DIR}/logic_state.h)

add_library(fuzzlib_pcmodel STATIC
  src/platform/pcmodel/uart8250.cpp
  src/platform/pcmodel/pic8259.cpp
  src/platform/pcmodel/pc.cpp)
target_include_directories(fuzzlib_pcmodel PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzzlib_pcmodel PRIVATE ${FUZZ_COMPILE_FLAGS})

# The virtual PC writes a transcript when asked, with the hosted libraries
# that make one.
add_library(fuzzlib_virtualpc STATIC ${VIRTUAL_SOURCES} ${CMAKE_SOURCE_DIR}/src/hosted/transcript/transcript.cpp
  ${CMAKE_SOURCE_DIR}/src/hosted/transcript/line_tap.cpp ${CMAKE_SOURCE_DIR}/src/hosted/findings/script_findings.cpp)
target_include_directories(fuzzlib_virtualpc PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzzlib_virtualpc PRIVATE ${FUZZ_COMPILE_FLAGS})
target_link_libraries(fuzzlib_virtualpc PUBLIC fuzzlib_pcmodel)

function(ringmate_fuzz_target name)
  add_executable(${name} ${FUZZ_DIR}/${name}.cpp ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${FUZZ_DIR})
  target_compile_options(${name} PRIVATE ${FUZZ_COMPILE_FLAGS})
  target_link_options(${name} PRIVATE ${FUZZ_LINK_FLAGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# A target that plays processes on the virtual PC: the logic calls the seam
# and the seam calls ProgramEntry, one group; the linker script gathers the
# logic's state between two symbols, to be put back before each run.
function(ringmate_fuzz_machine_target name)
  ringmate_fuzz_target(${name} ${FUZZ_DIR}/fresh_state.cpp)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,fuzzlib_virtualpc,fuzzlib_logic>" fuzzlib_pcmodel)
  target_link_options(${name} PRIVATE -Wl,-T,${FUZZ_DIR}/logic_state.ld)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${FUZZ_DIR}/logic_state.ld)
endfunction()

ringmate_fuzz_machine_target(fuzz_whole_run)
ringmate_fuzz_machine_target(fuzz_wait_for_any)

ringmate_fuzz_target(fuzz_parse_integer)
target_link_libraries(fuzz_parse_integer PRIVATE fuzzlib_logic)

ringmate_fuzz_target(fuzz_pcmodel)
target_link_libraries(fuzz_pcmodel PRIVATE fuzzlib_pcmodel)

add_custom_target(fuzz_targets DEPENDS fuzz_whole_run fuzz_parse_integer fuzz_wait_for_any fuzz_pcmodel)
