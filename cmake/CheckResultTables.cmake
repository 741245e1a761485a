# A result table of a dial stage must refuse a wrong edit. Run with cmake -P:
#   -DCXX=<compiler> -DSOURCE_DIR=<tree> -DWORK=<scratch dir>
# Each stage's file compiles as it is; then copies, each edited the way a
# hurried change would, must each fail to compile with the table's message:
# a result named without a text, a text dropped while its result stays, a
# text put in the middle while its result goes at the end, a text put in the
# wait's list alone, and a result with its text put in the table alone.
set(MESSAGE "a result table")
file(MAKE_DIRECTORY ${WORK})
set(FAILURES "")

function(compile NAME SOURCE RESULT OUTPUT)
  file(WRITE ${WORK}/${NAME}.cpp "${SOURCE}")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SOURCE_DIR}/src ${WORK}/${NAME}.cpp
                  RESULT_VARIABLE Code OUTPUT_VARIABLE Out ERROR_VARIABLE Out)
  set(${RESULT} ${Code} PARENT_SCOPE)
  set(${OUTPUT} "${Out}" PARENT_SCOPE)
endfunction()

foreach(stage local_call city_connect remote_dial)
  file(READ ${SOURCE_DIR}/src/dialer/${stage}.cpp Original)
  string(REGEX MATCH "\n    ([A-Za-z]+)ResultsEnd," EndLine "${Original}")
  set(Prefix ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "\n    {${Prefix}[A-Za-z]+, Lit\\(\"[^\"]*\"\\)}," Entries "${Original}")
  list(LENGTH Entries Count)
  if(NOT Prefix OR Count LESS 2)
    list(APPEND FAILURES "${stage}: no result table found (an end name and two or more entries)")
    continue()
  endif()
  list(GET Entries 0 First)
  list(GET Entries 1 Second)
  list(GET Entries -1 Last)
  set(ListStart "${Prefix}Results = Lit(\"")
  string(FIND "${Original}" "${ListStart}" ListAt)
  if(ListAt LESS 0)
    list(APPEND FAILURES "${stage}: no list ${Prefix}Results found")
    continue()
  endif()

  compile(${stage} "${Original}" Code Out)
  if(NOT Code EQUAL 0)
    list(APPEND FAILURES "${stage}: the file itself does not compile:\n${Out}")
    continue()
  endif()

  set(Extra "\n    ${Prefix}Extra,\n    ${Prefix}ResultsEnd,")
  string(REPLACE "${EndLine}" "${Extra}" NamedOnly "${Original}")
  string(REPLACE "${Second}" "" Dropped "${Original}")
  string(REPLACE "${First}" "${First}\n    {${Prefix}Extra, Lit(\"EXTRA\")}," Misplaced "${NamedOnly}")
  string(REPLACE "${ListStart}" "${ListStart}EXTRA;" ListOnly "${Original}")
  string(REPLACE "${Last}" "${Last}\n    {${Prefix}Extra, Lit(\"EXTRA\")}," TableOnly "${NamedOnly}")

  foreach(edit NamedOnly Dropped Misplaced ListOnly TableOnly)
    compile(${stage}_${edit} "${${edit}}" Code Out)
    if(Code EQUAL 0)
      list(APPEND FAILURES "${stage}: the edit ${edit} compiles")
    elseif(NOT Out MATCHES "${MESSAGE}")
      list(APPEND FAILURES "${stage}: the edit ${edit} fails, but not on the table:\n${Out}")
    else()
      message(STATUS "${stage}: the edit ${edit} fails the build, as it must")
    endif()
  endforeach()
endforeach()

if(FAILURES)
  string(REPLACE ";" "\n" Report "${FAILURES}")
  message(FATAL_ERROR "${Report}")
endif()
