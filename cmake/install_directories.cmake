# SPDX-License-Identifier: MIT
# Run by the install script before it installs a file: which of the install's directories
# (tovik_directories, relative to the prefix or absolute) and of their parents up to the prefix,
# the prefix itself included, are not there yet, into tovik_created_directories, parents before
# their children. A directory that an earlier install into the same place recorded as its own
# stays recorded, so that installing twice and uninstalling once still leaves the place as it was.
# tovik_record_install_directories(), run once every file is installed, writes to
# tovik_directories_record, for cmake/uninstall.cmake, the DESTDIR of this install on the first
# line (CMake's install manifest names the files without it) and those directories, without it.
set(tovik_destdir "$ENV{DESTDIR}")
set(tovik_install_root "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" tovik_install_root "${tovik_install_root}")
set(tovik_candidates "${tovik_install_root}")
foreach(tovik_directory IN LISTS tovik_directories)
  if(IS_ABSOLUTE "${tovik_directory}")
    list(APPEND tovik_candidates "${tovik_directory}")
  else()
    set(tovik_path "${tovik_install_root}")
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
if(EXISTS "${tovik_directories_record}")
  file(STRINGS "${tovik_directories_record}" tovik_recorded)
  list(POP_FRONT tovik_recorded tovik_recorded_destdir)
  if(NOT tovik_recorded_destdir STREQUAL "DESTDIR=${tovik_destdir}")
    set(tovik_recorded "")
  endif()
endif()
set(tovik_created_directories "")
foreach(tovik_directory IN LISTS tovik_candidates)
  list(FIND tovik_recorded "${tovik_directory}" tovik_index)
  if(NOT IS_DIRECTORY "${tovik_destdir}${tovik_directory}" OR tovik_index GREATER_EQUAL 0)
    list(APPEND tovik_created_directories "${tovik_directory}")
  endif()
endforeach()

function(tovik_record_install_directories)
  set(lines "DESTDIR=${tovik_destdir}\n")
  foreach(directory IN LISTS tovik_created_directories)
    string(APPEND lines "${directory}\n")
  endforeach()
  file(WRITE "${tovik_directories_record}" "${lines}")
endfunction()
