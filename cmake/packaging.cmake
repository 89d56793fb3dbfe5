# SPDX-License-Identifier: MIT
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
# Checked here rather than by lintian once the package is built: a name of at least one
# character without the characters that would make it more than one contact or none, a blank,
# and an address of a local part, an at sign and a domain of two labels or more, in angle brackets.
set(tovik_maintainer_form [=[^[^]<>@,;:"()[\ ]([^]<>@,;:"()[\]*[^]<>@,;:"()[\ ])? <[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+>$]=])
if(NOT TOVIK_PACKAGE_MAINTAINER MATCHES "${tovik_maintainer_form}")
  message(FATAL_ERROR "TOVIK_PACKAGE_MAINTAINER is \"${TOVIK_PACKAGE_MAINTAINER}\", which is not Name <address>: "
                      "configure with -DTOVIK_PACKAGE_MAINTAINER=\"Jo Sysop <jo@example.net>\" "
                      "(not given at the first configure, it is made from DEBFULLNAME and DEBEMAIL)")
endif()

# What the install creates, recorded for the uninstall target (cmake/install_record.cmake): first
# the directories about to be made, then every file the install put in place, one record for each
# place installed into. The records directory is made here, by whoever configures, so that an
# install with sudo does not leave it to root.
set(tovik_install_directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR})
set(tovik_records_directory ${PROJECT_BINARY_DIR}/install-records)
file(MAKE_DIRECTORY ${tovik_records_directory})
install(CODE "set(tovik_directories [==[${tovik_install_directories}]==])
set(tovik_records_directory [==[${tovik_records_directory}]==])
set(tovik_build_directory [==[${PROJECT_BINARY_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/install_record.cmake]==])")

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
add_custom_target(tovik_documents ALL DEPENDS ${tovik_page}.gz)
install(FILES ${tovik_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/tovik DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The licences of the code of others linked into the program, beside the copyright file: isa-l's,
# where the program reads gzip through it, and, where the program is linked statically
# (cmake/program_runtime.cmake), those of the decompressors' archives in it, as the Debian
# packages of their libraries state them (cmake/compression_libraries.cmake).
set(tovik_notices "")
if(tovik_gzip_decoder STREQUAL "isal")
  file(READ ${TOVIK_ISAL_DIR}/LICENSE tovik_notice_text)
  string(REGEX REPLACE "[\n ]+$" "" tovik_notice_text "${tovik_notice_text}")
  string(APPEND tovik_notices "The gzip decompressor of isa-l (the Intelligent Storage Acceleration Library),\n"
         "version ${tovik_isal_version} of Debian's source package libisal, is linked into the\n"
         "program. isa-l is distributed under the following licence.\n\n${tovik_notice_text}\n")
endif()
if(tovik_program_is_static)
  set(tovik_static_libraries "libzstd1:zstd" "liblzma5:liblzma (xz)" "libbz2-1.0:libbz2 (bzip2)")
  if(NOT tovik_gzip_decoder STREQUAL "isal")
    list(PREPEND tovik_static_libraries "zlib1g:zlib (gzip)")
  endif()
  foreach(tovik_library IN LISTS tovik_static_libraries)
    string(REPLACE ":" ";" tovik_library "${tovik_library}")
    list(GET tovik_library 0 tovik_package)
    list(GET tovik_library 1 tovik_library_name)
    set(tovik_copyright /usr/share/doc/${tovik_package}/copyright)
    if(NOT EXISTS ${tovik_copyright})
      message(FATAL_ERROR "${tovik_copyright} is missing: the program links ${tovik_library_name} statically "
                          "and ships its licence; install the package ${tovik_package}")
    endif()
    file(READ ${tovik_copyright} tovik_notice_text)
    string(REGEX REPLACE "[\n ]+$" "" tovik_notice_text "${tovik_notice_text}")
    if(NOT tovik_notices STREQUAL "")
      string(APPEND tovik_notices "\n----------------------------------------------------------------------\n\n")
    endif()
    string(APPEND tovik_notices "The static library of ${tovik_library_name} is linked into the program. Its\n"
           "copyright and licence, as Debian's package ${tovik_package} states them:\n\n${tovik_notice_text}\n")
  endforeach()
endif()
if(NOT tovik_notices STREQUAL "")
  file(WRITE ${PROJECT_BINARY_DIR}/doc/third-party-notices.new "${tovik_notices}")
  configure_file(${PROJECT_BINARY_DIR}/doc/third-party-notices.new ${PROJECT_BINARY_DIR}/doc/third-party-notices COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/doc/third-party-notices DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  file(REMOVE ${PROJECT_BINARY_DIR}/doc/third-party-notices)
endif()

# The change log's newest entry is the version being built: a new version needs its entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in tovik_changelog_top LIMIT_COUNT 1)
if(NOT tovik_changelog_top MATCHES "^tovik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in has no entry for version ${PROJECT_VERSION} at its top")
endif()
# The change log is signed by the maintainer, and made when it is installed (by cmake --install
# and by cpack alike) from the maintainer this configure left in the install script: a new
# maintainer is in the next package even when nothing was built since.
install(CODE "set(tovik_changelog_template [==[${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in]==])
set(TOVIK_PACKAGE_MAINTAINER [==[${TOVIK_PACKAGE_MAINTAINER}]==])
set(tovik_changelog_directory [==[${CMAKE_INSTALL_DOCDIR}]==])
set(tovik_gzip [==[${TOVIK_GZIP}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/debian/changelog.cmake]==])")

# The record of this install, for the uninstall target; then the target itself, which removes
# what the installs from this build folder put in place (build/uninstall.cmake, which takes
# -D prefix=PREFIX to remove the install into one prefix alone).
install(CODE "tovik_write_install_record()")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/uninstall.cmake CONTENT
     "# Removes what cmake --install put in place from this build folder: cmake [-D prefix=PREFIX] -P @PROJECT_BINARY_DIR@/uninstall.cmake
set(tovik_records [==[@tovik_records_directory@]==])
include([==[@PROJECT_SOURCE_DIR@/cmake/uninstall.cmake]==])
" @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/uninstall.cmake
  COMMENT "Removing what cmake --install put in place"
  VERBATIM)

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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the program links, found by dpkg-shlibdeps (the C++ runtime, the C library
# and the decompressors' libraries of cmake/compression_libraries.cmake): none when it is linked
# statically (see program_runtime.cmake), their archives then being part of the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What only the package holds, added once cpack has installed its files (cmake/debian/package.cmake):
# the program stripped as Debian strips programs, and lintian's note on its static linking.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "no strip program found (CMAKE_STRIP), which the Debian package needs")
endif()
set(CPACK_TOVIK_STRIP "${CMAKE_STRIP}")
set(CPACK_TOVIK_PROGRAM ${CMAKE_INSTALL_BINDIR}/tovik)
file(REMOVE ${PROJECT_BINARY_DIR}/debian/lintian-overrides)
if(tovik_program_is_static AND tovik_gzip_decoder STREQUAL "isal")
  # gzip read through isa-l leaves zlib out of the program, and so its line out of the note, which
  # lintian would find unused: the note is written into the build folder without it.
  file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides tovik_overrides)
  string(REGEX REPLACE "tovik: embedded-library zlib [^\n]*\n" "" tovik_overrides "${tovik_overrides}")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/lintian-overrides "${tovik_overrides}")
  set(CPACK_TOVIK_LINTIAN_OVERRIDES ${PROJECT_BINARY_DIR}/debian/lintian-overrides)
elseif(tovik_program_is_static)
  set(CPACK_TOVIK_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides)
else()
  set(CPACK_TOVIK_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides-dynamic)
endif()
set(CPACK_TOVIK_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_TOVIK_STATIC ${tovik_program_is_static})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/project_config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/package.cmake)
include(CPack)
