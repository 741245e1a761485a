# What cmake --install puts in place beside the programs, and the Debian
# package of it all that make package builds with CPack.
include(GNUInstallDirs)

# Manual pages compressed, as Debian's policy wants them.
set(RINGMATE_MAN_PAGES)
foreach(page ringmate pcpsim)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/${page}.1 > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}.1 VERBATIM)
  list(APPEND RINGMATE_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
# The README without what only a clone of the sources has, its paths as the
# package installs them.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/README.md -DOUT=${CMAKE_BINARY_DIR}/doc/README.md
          -DDATA=/usr/${CMAKE_INSTALL_DATADIR}/ringmate -P ${CMAKE_SOURCE_DIR}/cmake/InstalledReadme.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/InstalledReadme.cmake VERBATIM)
add_custom_target(install_files ALL DEPENDS ${RINGMATE_MAN_PAGES} ${CMAKE_BINARY_DIR}/doc/changelog.gz
  ${CMAKE_BINARY_DIR}/doc/README.md)
install(FILES ${RINGMATE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The examples and the DOS program, to copy to a DOS machine or a DOSBox drive.
# board.sh keeps its mode: telnetd runs it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ringmate/examples
        USE_SOURCE_PERMISSIONS)
if(TARGET ringmate_dos)
  install(FILES ${CMAKE_BINARY_DIR}/RINGMATE.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/ringmate)
endif()
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
              ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ringmate)

# pcpsim as a service: its unit (not enabled by the package), its network
# file, its settings and its records' rotation, the last three the
# operator's to change.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/pcpsim/pcpsim.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/pcpsim/network DESTINATION /etc/pcpsim)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/pcpsim/default DESTINATION /etc/default RENAME pcpsim)
# The records' rotation: logrotate moves the file, pcpsim opens it again.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/pcpsim/logrotate DESTINATION /etc/logrotate.d RENAME pcpsim)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/pcpsim/conffiles)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringmate)
set(CPACK_PACKAGE_VERSION 1.0)
# Whoever builds the package for others sets their own address here.
set(RINGMATE_MAINTAINER "The Ringmate authors <ringmate@example.org>" CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${RINGMATE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended script-driven dialer for the PC Pursuit network")
set(CPACK_PACKAGE_DESCRIPTION "Ringmate has a local modem call the PC Pursuit packet network, logs in,
has the network connect to an outdial modem in a remote city and that
modem dial a bulletin board, then plays a short script of send, wait,
hang-up, command and quit lines against the connection.
.
The package holds the Linux program, the MS-DOS program RINGMATE.COM,
example scripts, and pcpsim, which plays the whole far side of the line
so that scripts can be tried without a phone line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Only what install() names: no build tree, no tests.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
