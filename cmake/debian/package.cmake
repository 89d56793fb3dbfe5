# SPDX-License-Identifier: MIT
# Run by cpack once it has installed the package's files in its staging directory, before it
# builds the package: what the Debian package holds beyond what `cmake --install` puts in place.
#   - The program stripped as Debian strips programs: no symbols beyond those needed, and no
#     .comment section (the compilers' version strings) or .note section.
#   - lintian's note on the program's static linking (CPACK_TOVIK_LINTIAN_OVERRIDES, empty when
#     the program is linked dynamically), where lintian looks for it. It means nothing outside a
#     package, so `cmake --install` leaves it out.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "cpack's staging directory ${root} is not there")
endif()

set(program "${root}/${CPACK_TOVIK_PROGRAM}")
execute_process(COMMAND "${CPACK_TOVIK_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
                        "${program}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_TOVIK_STRIP} could not strip ${program}: ${status}")
endif()

if(NOT CPACK_TOVIK_LINTIAN_OVERRIDES STREQUAL "")
  set(overrides "${root}/${CPACK_TOVIK_DATADIR}/lintian/overrides")
  file(MAKE_DIRECTORY "${overrides}")
  file(COPY_FILE "${CPACK_TOVIK_LINTIAN_OVERRIDES}" "${overrides}/tovik")
  file(CHMOD "${overrides}/tovik" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
