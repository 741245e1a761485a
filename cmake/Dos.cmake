# RINGMATE.COM: the logic and the DOS backend, compiled for a 386 in real
# mode by the system's g++ and linked flat at 0x100 into a .COM image.
enable_language(ASM)
set(REAL_MODE_FLAGS -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    # The copy loops of the runtime must not become calls to themselves.
    -fno-tree-loop-distribute-patterns
    # The PSP lives at small near addresses, which gcc would take for null.
    --param=min-pagesize=0)
file(GLOB DOS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/dos/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/dos/*.S)
set(DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/dos/com.ld)

add_executable(ringmate_dos ${LOGIC_SOURCES} ${DOS_SOURCES})
target_include_directories(ringmate_dos PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(ringmate_dos PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${REAL_MODE_FLAGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-m16>)
target_link_options(ringmate_dos PRIVATE -m16 -nostdlib -static -no-pie -Wl,-T,${DOS_LINKER_SCRIPT}
  -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-Map,${CMAKE_BINARY_DIR}/ringmate_dos.map)
set_target_properties(ringmate_dos PROPERTIES LINK_DEPENDS ${DOS_LINKER_SCRIPT})
add_dependencies(ringmate_dos freestanding_includes)

add_custom_command(TARGET ringmate_dos POST_BUILD
  COMMAND objcopy -O binary $<TARGET_FILE:ringmate_dos> ${CMAKE_BINARY_DIR}/RINGMATE.COM
  COMMENT "Making RINGMATE.COM")

# On the real-mode target the receive count is shared with the interrupt
# handler; its decrement in ReadChar must be one locked instruction, and the
# handler's increment too, never a call into a runtime library.
add_test(NAME real_mode_ring_count_is_changed_by_single_locked_instructions
  COMMAND bash -c "set -o pipefail
    objdump -d -M i8086 --disassemble=_ZN7ComPort8ReadCharERh \"$0\" | grep -q 'lock decw' &&
    objdump -d -M i8086 --disassemble=_ZN7ComPort11RxInterruptEv \"$0\" | grep -q 'lock incw' &&
    ! objdump -d -M i8086 \"$0\" | grep -q '__atomic'" $<TARGET_FILE:ringmate_dos>)
set_tests_properties(real_mode_ring_count_is_changed_by_single_locked_instructions PROPERTIES LABELS fast)

# The interrupt slots (entries.S) keep the general registers, DS and ES, and
# count on the compiled code for the rest: GS is never touched, and FS is
# loaded only where it is pushed first.
add_test(NAME real_mode_code_leaves_fs_and_gs_as_it_found_them
  COMMAND bash -c "set -o pipefail
    code=$(objdump -d -M i8086 \"$0\") &&
    ! grep -q '%gs' <<< \"$code\" &&
    [ \"$(grep -cE ',%fs$' <<< \"$code\")\" = \"$(grep -cE 'push[[:space:]]+%fs$' <<< \"$code\")\" ]" $<TARGET_FILE:ringmate_dos>)
set_tests_properties(real_mode_code_leaves_fs_and_gs_as_it_found_them PROPERTIES LABELS fast)

# VECTORS.COM, a checker for the DOS tests: the vectors and the IRQ mask a
# run must leave as it found them. The DOS backend under its own entry.
file(GLOB DOS_CHECKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/base/*.cpp ${CMAKE_SOURCE_DIR}/src/comport/*.cpp)
add_executable(vectors_dos ${DOS_CHECKER_SOURCES} ${DOS_SOURCES} ${CMAKE_SOURCE_DIR}/tests/platform/dos/vectors.cpp)
target_include_directories(vectors_dos PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(vectors_dos PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${REAL_MODE_FLAGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-m16>)
target_link_options(vectors_dos PRIVATE -m16 -nostdlib -static -no-pie -Wl,-T,${DOS_LINKER_SCRIPT}
  -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
add_custom_command(TARGET vectors_dos POST_BUILD
  COMMAND objcopy -O binary $<TARGET_FILE:vectors_dos> ${CMAKE_BINARY_DIR}/VECTORS.COM
  COMMENT "Making VECTORS.COM")
