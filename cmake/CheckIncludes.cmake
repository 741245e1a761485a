cmake_policy(SET CMP0057 NEW)
# Fails when a file reaches past what it may build on. Run with cmake -P:
#   -DLIST=file-of-paths    held to the freestanding headers: every
#                           #include <...> names one of ALLOWED
#   -DLOGIC=file-of-paths   (optional) the logic's files, held to the seam too:
#                           no #include "..." of hosted code, of the shared
#                           line types or of any machine's backend (a folder
#                           under platform/), which RINGMATE.COM cannot have
#   -DSTAMP=path            written when everything passes
set(ALLOWED cstdint cstddef atomic type_traits limits)
# Matched anywhere in the quoted path, so a relative spelling ("../hosted/")
# is no way round.
set(REFUSED_QUOTED "(^|/)(hosted|line|platform/[^/]+)/")

set(bad "")
file(STRINGS "${LIST}" FILES)
foreach(f IN LISTS FILES)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
    if(NOT header IN_LIST ALLOWED)
      string(APPEND bad "\n  ${f}: <${header}>")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "The logic must build freestanding; these headers are not allowed "
                      "(only ${ALLOWED}):${bad}")
endif()

set(reached "")
if(DEFINED LOGIC)
  file(STRINGS "${LOGIC}" LOGIC_FILES)
  foreach(f IN LISTS LOGIC_FILES)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(header MATCHES "${REFUSED_QUOTED}")
        string(APPEND reached "\n  ${f}: \"${header}\"")
      endif()
    endforeach()
  endforeach()
endif()
if(reached)
  message(FATAL_ERROR "The logic reaches the machine only through platform/platform.h; these "
                      "includes of hosted code or of a backend are not allowed:${reached}")
endif()
file(WRITE "${STAMP}" "ok\n")
