# SPDX-License-Identifier: MIT
# Run by the install script: writes the change log from tovik_changelog_template, signed by
# TOVIK_PACKAGE_MAINTAINER, to tovik_changelog_directory under the prefix, compressed with
# tovik_gzip -9n, and adds it to the install manifest as an installed file.
if(IS_ABSOLUTE "${tovik_changelog_directory}")
  set(tovik_changelog_place "${tovik_changelog_directory}")
else()
  set(tovik_changelog_place "${CMAKE_INSTALL_PREFIX}/${tovik_changelog_directory}")
endif()
set(tovik_changelog_destination "$ENV{DESTDIR}${tovik_changelog_place}")
set(tovik_changelog_file "${tovik_changelog_destination}/changelog")
message(STATUS "Installing: ${tovik_changelog_file}.gz")
file(READ "${tovik_changelog_template}" tovik_changelog_text)
string(CONFIGURE "${tovik_changelog_text}" tovik_changelog_text @ONLY)
file(MAKE_DIRECTORY "${tovik_changelog_destination}")
file(WRITE "${tovik_changelog_file}" "${tovik_changelog_text}")
file(CHMOD "${tovik_changelog_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND "${tovik_gzip}" -9nf "${tovik_changelog_file}" RESULT_VARIABLE tovik_gzip_status)
if(NOT tovik_gzip_status EQUAL 0)
  message(FATAL_ERROR "${tovik_gzip} -9nf ${tovik_changelog_file} failed: ${tovik_gzip_status}")
endif()
# Named in the manifest as CMake names what it installs: without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tovik_changelog_place}/changelog.gz")
