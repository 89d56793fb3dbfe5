# Where `cmake --install` puts the program and its manual page (under CMAKE_INSTALL_PREFIX,
# /usr/local unless told otherwise), and the Debian package that `cpack -G DEB` builds from the
# same rules (under /usr).
include(GNUInstallDirs)
install(TARGETS tovik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/tovik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tovik developers")
set(CPACK_PACKAGE_CONTACT "The Tovik developers <tovik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caller-log report tool for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovik reads the caller log of a dial-up bulletin-board system and appends every line that\
 holds a given date, under a dated header and above two summary lines, to the report file\
 Tovik.REP in the current directory, showing the same on the screen.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the program links, found by dpkg-shlibdeps: none when it is linked
# statically (see program_runtime.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
