cmake_policy(SET CMP0057 NEW)
# The include check must refuse the logic a way past the seam, or it proves
# nothing. Run with cmake -P:
#   -DLOGIC=<the build's list of the logic's files> -DCHECK=<CheckIncludes.cmake>
#   -DWORK=<scratch dir>
# In each of the six folders of the logic one file of the build's own list is
# copied with includes planted into it, and the check run on the list with
# the copies in place of their originals: each quoted include of hosted code,
# of the shared line types or of a backend (also spelled relative) must fail
# it, the check naming the copy and the include; the seam and the logic's
# own headers must pass, and so must the logic as it is.
set(LOGIC_DIRS base driver comport wait dialer script)
set(REFUSED
  "hosted/transcript/transcript.h"
  "hosted/findings/script_findings.h"
  "line/serial_line.h"
  "platform/host/machine.h"
  "platform/dos/dos.h"
  "platform/virtual/machine.h"
  "platform/pcmodel/uart8250.h"
  "../hosted/net/rfc2217.h"
  "../../src/platform/pcmodel/pc.h")
set(ALLOWED_QUOTED "platform/platform.h" "base/text.h" "wait/wait.h")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(STRINGS "${LOGIC}" FILES)
set(FAILURES "")

# Runs the check on the list with each file of PLANTED (original=copy)
# standing for its original.
function(check PLANTED RESULT OUTPUT)
  set(List "${FILES}")
  foreach(pair IN LISTS PLANTED)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 Original)
    list(GET pair 1 Copy)
    string(REPLACE "${Original}" "${Copy}" List "${List}")
  endforeach()
  string(REPLACE ";" "\n" Lines "${List}")
  file(WRITE ${WORK}/list.txt "${Lines}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DLIST=${WORK}/list.txt -DLOGIC=${WORK}/list.txt
                          -DSTAMP=${WORK}/stamp -P ${CHECK}
                  RESULT_VARIABLE Code OUTPUT_VARIABLE Out ERROR_VARIABLE Out)
  set(${RESULT} ${Code} PARENT_SCOPE)
  set(${OUTPUT} "${Out}" PARENT_SCOPE)
endfunction()

check("" Code Out)
if(NOT Code EQUAL 0)
  list(APPEND FAILURES "the logic as it is fails the check:\n${Out}")
endif()

# A copy of one .cpp of each folder, with every refused include planted into
# it (one run takes them all: the check must name each), and one with the
# allowed ones.
set(Refused "")
set(Allowed "")
set(Copies "")
foreach(dir IN LISTS LOGIC_DIRS)
  set(Original "")
  foreach(f IN LISTS FILES)
    if(f MATCHES "/src/${dir}/[^/]+\\.cpp$")
      set(Original "${f}")
      break()
    endif()
  endforeach()
  if(NOT Original)
    list(APPEND FAILURES "src/${dir}: no file of it is in the check's list")
    continue()
  endif()
  get_filename_component(Name "${Original}" NAME)
  file(READ "${Original}" Text)
  set(Bad "")
  foreach(header IN LISTS REFUSED)
    string(APPEND Bad "#include \"${header}\"\n")
  endforeach()
  set(Good "")
  foreach(header IN LISTS ALLOWED_QUOTED)
    string(APPEND Good "#include \"${header}\"\n")
  endforeach()
  file(WRITE ${WORK}/refused/src/${dir}/${Name} "${Bad}${Text}")
  file(WRITE ${WORK}/allowed/src/${dir}/${Name} "${Good}${Text}")
  list(APPEND Refused "${Original}=${WORK}/refused/src/${dir}/${Name}")
  list(APPEND Allowed "${Original}=${WORK}/allowed/src/${dir}/${Name}")
  list(APPEND Copies "src/${dir}/${Name}")
endforeach()

check("${Allowed}" Code Out)
if(NOT Code EQUAL 0)
  list(APPEND FAILURES "the seam or the logic's own headers are refused:\n${Out}")
endif()

check("${Refused}" Code Out)
if(Code EQUAL 0)
  list(APPEND FAILURES "the planted includes pass the check")
else()
  foreach(copy IN LISTS Copies)
    foreach(header IN LISTS REFUSED)
      string(FIND "${Out}" "${copy}: \"${header}\"" At)
      if(At LESS 0)
        list(APPEND FAILURES "${copy}: \"${header}\" is not named by the check")
      endif()
    endforeach()
  endforeach()
endif()
if(NOT FAILURES)
  list(JOIN Copies ", " Named)
  message(STATUS "every planted include past the seam fails the check, in ${Named}")
endif()

file(REMOVE_RECURSE ${WORK})
if(FAILURES)
  string(REPLACE ";" "\n" Report "${FAILURES}")
  message(FATAL_ERROR "${Report}")
endif()
