# SPDX-License-Identifier: MIT
# Run by the install script before it installs a file. Each install into a place (a DESTDIR and a
# prefix) keeps its own record in the build folder's install-records/, for cmake/uninstall.cmake:
# one file per place, so that an install into /usr/local with sudo and another into ~/.local as
# the user are each removed whole, and each record is replaced only by the next install into the
# same place. A record is removed before it is written anew, so that a record (or CMake's own
# install_manifest.txt) left by root in a build folder that a user owns is no obstacle to that
# user's next install.
#
# Here: which of the install's directories (tovik_directories, relative to the prefix or
# absolute) and of their parents up to the prefix, the prefix itself included, are not there yet,
# into tovik_created_directories, parents before their children. A directory that an earlier
# install into the same place recorded as its own stays recorded, so that installing twice and
# uninstalling once still leaves the place as it was. tovik_write_install_record(), run once
# every file is installed, writes the record:
#
#   DESTDIR=<the DESTDIR of the install, empty for none>
#   PREFIX=<the prefix>
#   UID=<the user id of the install>
#   directory <each directory the install made, without the DESTDIR>
#   file <each file the install put in place, without the DESTDIR>
#
# The staging install of cpack, under its _CPack_Packages directory, is no install into the system
# and keeps no record.
set(tovik_destdir "$ENV{DESTDIR}")
set(tovik_install_root "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" tovik_install_root "${tovik_install_root}")
set(tovik_staging FALSE)
if("${tovik_destdir}${tovik_install_root}" MATCHES "/_CPack_Packages/")
  set(tovik_staging TRUE)
endif()
string(MD5 tovik_place "DESTDIR=${tovik_destdir}\nPREFIX=${tovik_install_root}")
set(tovik_record "${tovik_records_directory}/${tovik_place}.txt")

set(tovik_candidates "${tovik_install_root}")
foreach(tovik_directory IN LISTS tovik_directories)
  if(IS_ABSOLUTE "${tovik_directory}")
    list(APPEND tovik_candidates "${tovik_directory}")
  else()
    set(tovik_path "${tovik_install_root}")
    string(REGEX REPLACE "/$" "" tovik_path "${tovik_path}")
    string(REPLACE "/" ";" tovik_components "${tovik_directory}")
    foreach(tovik_component IN LISTS tovik_components)
      if(NOT tovik_component STREQUAL "")
        string(APPEND tovik_path "/${tovik_component}")
        list(APPEND tovik_candidates "${tovik_path}")
      endif()
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES tovik_candidates)

set(tovik_recorded "")
if(EXISTS "${tovik_record}")
  file(STRINGS "${tovik_record}" tovik_record_lines)
  foreach(tovik_line IN LISTS tovik_record_lines)
    if(tovik_line MATCHES "^directory (.*)$")
      list(APPEND tovik_recorded "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
set(tovik_created_directories "")
foreach(tovik_directory IN LISTS tovik_candidates)
  list(FIND tovik_recorded "${tovik_directory}" tovik_index)
  if(NOT IS_DIRECTORY "${tovik_destdir}${tovik_directory}" OR tovik_index GREATER_EQUAL 0)
    list(APPEND tovik_created_directories "${tovik_directory}")
  endif()
endforeach()

function(tovik_write_install_record)
  # CMake writes its own install_manifest.txt into the build folder after this; one that another
  # user left there is removed first, which the owner of the build folder may do.
  file(REMOVE "${tovik_build_directory}/install_manifest.txt")
  if(tovik_staging)
    return()
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT uid MATCHES "^[0-9]+$")
    message(FATAL_ERROR "id -u gave no user id (${status}); the install keeps no record for the uninstall")
  endif()
  set(lines "DESTDIR=${tovik_destdir}\nPREFIX=${tovik_install_root}\nUID=${uid}\n")
  foreach(directory IN LISTS tovik_created_directories)
    string(APPEND lines "directory ${directory}\n")
  endforeach()
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(APPEND lines "file ${installed}\n")
  endforeach()
  file(MAKE_DIRECTORY "${tovik_records_directory}")
  file(REMOVE "${tovik_record}")
  file(WRITE "${tovik_record}" "${lines}")
endfunction()
