# Where `cmake --install` puts the program, its manual page, its bash completion and its copyright
# and change log (under CMAKE_INSTALL_PREFIX, /usr/local unless told otherwise), and the Debian
# package that `cpack -G DEB` builds from the same rules (under /usr).
include(GNUInstallDirs)

# Who the Debian package names as its maintainer, "Name <address>". Unset, it is taken from
# DEBFULLNAME and DEBEMAIL as the Debian tools take them, else a placeholder that a package to be
# handed out should replace.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(tovik_default_maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(tovik_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(tovik_default_maintainer "The Tovik developers <$ENV{DEBEMAIL}>")
  endif()
else()
  set(tovik_default_maintainer "The Tovik developers <tovik@example.org>")
endif()
set(TOVIK_PACKAGE_MAINTAINER "${tovik_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

install(TARGETS tovik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the change log are installed compressed, as Debian keeps them: gzip -9n,
# the best compression and no name or time stamp, so the same text always gives the same bytes.
# man reads the compressed page as it reads the plain one.
find_program(TOVIK_GZIP gzip REQUIRED)
set(tovik_page ${PROJECT_BINARY_DIR}/doc/tovik.1)
add_custom_command(OUTPUT ${tovik_page}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/tovik.1 ${tovik_page}
  COMMAND ${TOVIK_GZIP} -9nf ${tovik_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/tovik.1
  COMMENT "Compressing the manual page")
# The change log's newest entry is the version being built: a new version needs its entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in tovik_changelog_top LIMIT_COUNT 1)
if(NOT tovik_changelog_top MATCHES "^tovik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in has no entry for version ${PROJECT_VERSION} at its top")
endif()
set(tovik_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${tovik_changelog} @ONLY)
add_custom_command(OUTPUT ${tovik_changelog}.gz
  COMMAND ${TOVIK_GZIP} -9nkf ${tovik_changelog}
  DEPENDS ${tovik_changelog}
  COMMENT "Compressing the change log")
add_custom_target(tovik_documents ALL DEPENDS ${tovik_page}.gz ${tovik_changelog}.gz)

install(FILES ${tovik_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/tovik DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${tovik_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told of the program's own linking, for the package.
if(tovik_program_is_static)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME tovik)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tovik developers")
set(CPACK_PACKAGE_CONTACT "${TOVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caller-log report tool for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovik reads the caller log of a dial-up bulletin-board system and appends\n"
    "every line that holds a given date, under a dated header and above two\n"
    "summary lines, to the report file Tovik.REP in the current directory,\n"
    "showing the same on the screen.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the program links, found by dpkg-shlibdeps: none when it is linked
# statically (see program_runtime.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
