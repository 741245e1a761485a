# Proof that the logic stays freestanding, so it still builds for DOS: every
# #include <...> in the logic, and in the DOS backend built with it, names
# one of the freestanding headers (a stray <string> fails here, whatever the
# compiler would let through); and the logic, with the seam it includes,
# reaches no hosted code and no backend by a quoted include (which would
# build for Linux and tie the logic to one machine). The real-mode build
# itself (cmake/Dos.cmake) proves the rest: a `new`, a throw or a library
# call is an undefined symbol.

set(LOGIC_HEADERS)
foreach(dir IN LISTS LOGIC_DIRS)
  file(GLOB dir_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
  list(APPEND LOGIC_HEADERS ${dir_headers})
endforeach()
file(GLOB DOS_BACKEND_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/dos/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/dos/*.h)
set(FREESTANDING_CHECKED
  ${LOGIC_SOURCES} ${LOGIC_HEADERS} ${DOS_BACKEND_FILES}
  ${CMAKE_SOURCE_DIR}/src/platform/platform.h)

set(LAYERING_CHECKED ${LOGIC_SOURCES} ${LOGIC_HEADERS} ${CMAKE_SOURCE_DIR}/src/platform/platform.h)

string(REPLACE ";" "\n" checked_lines "${FREESTANDING_CHECKED}")
file(WRITE ${CMAKE_BINARY_DIR}/freestanding-files.txt "${checked_lines}\n")
string(REPLACE ";" "\n" logic_lines "${LAYERING_CHECKED}")
file(WRITE ${CMAKE_BINARY_DIR}/logic-files.txt "${logic_lines}\n")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/freestanding-includes.ok
  COMMAND ${CMAKE_COMMAND} -DLIST=${CMAKE_BINARY_DIR}/freestanding-files.txt
          -DLOGIC=${CMAKE_BINARY_DIR}/logic-files.txt
          -DSTAMP=${CMAKE_BINARY_DIR}/freestanding-includes.ok
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
  DEPENDS ${FREESTANDING_CHECKED} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
  VERBATIM
  COMMENT "Checking that the logic includes only freestanding headers and the seam")
add_custom_target(freestanding_includes ALL DEPENDS ${CMAKE_BINARY_DIR}/freestanding-includes.ok)
