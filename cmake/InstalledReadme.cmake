# The README as the package installs it: what only a clone of the sources
# has (building, the tests, the tools) left out, and the paths of the
# programs and examples as installed.
#   cmake -DIN=README.md -DOUT=FILE -DDATA=/usr/share/ringmate -P InstalledReadme.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} Text)

# Parts marked <!-- clone --> ... <!-- /clone --> are for a clone only.
while(TRUE)
  string(FIND "${Text}" "<!-- clone -->\n" Start)
  if(Start EQUAL -1)
    break()
  endif()
  string(FIND "${Text}" "<!-- /clone -->\n" End)
  if(End LESS Start)
    message(FATAL_ERROR "${IN}: a <!-- clone --> part without its end")
  endif()
  string(LENGTH "<!-- /clone -->\n" EndLength)
  math(EXPR After "${End} + ${EndLength}")
  string(SUBSTRING "${Text}" 0 ${Start} Before)
  string(SUBSTRING "${Text}" ${After} -1 Rest)
  set(Text "${Before}${Rest}")
endwhile()

# How it is built: the source tree and its tests, up to the next section.
string(FIND "${Text}" "\n## How it is built\n" Start)
if(NOT Start EQUAL -1)
  math(EXPR From "${Start} + 1")
  string(SUBSTRING "${Text}" ${From} -1 Rest)
  string(FIND "${Rest}" "\n## " Next)
  string(SUBSTRING "${Text}" 0 ${From} Before)
  if(Next EQUAL -1)
    set(Text "${Before}")
  else()
    math(EXPR Next "${Next} + 1")
    string(SUBSTRING "${Rest}" ${Next} -1 Rest)
    set(Text "${Before}${Rest}")
  endif()
endif()

string(REPLACE "build/ringmate" "ringmate" Text "${Text}")
string(REPLACE "build/pcpsim" "pcpsim" Text "${Text}")
string(REPLACE "man docs/ringmate.1" "man ringmate" Text "${Text}")
string(REPLACE "man docs/pcpsim.1" "man pcpsim" Text "${Text}")
string(REPLACE "$PWD/examples/" "${DATA}/examples/" Text "${Text}")
string(REPLACE "`examples/" "`${DATA}/examples/" Text "${Text}")
string(REPLACE " examples/" " ${DATA}/examples/" Text "${Text}")
file(WRITE ${OUT} "${Text}")
