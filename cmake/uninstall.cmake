# SPDX-License-Identifier: MIT
# The uninstall target: removes every file that the last install from this build folder put in
# place (tovik_manifest, CMake's install_manifest.txt), then each directory that install made
# (tovik_directories_record, from cmake/install_directories.cmake) once it is empty, the deepest
# first, and then both lists, which are spent. A directory that holds anything else stays, and so
# does every directory that was there before the install. The files are looked for under the
# DESTDIR that install had, as the record gives it: after cpack, whose install goes to its own
# staging directory, that is where they are removed, never from the system.
#
#   cmake -D tovik_manifest=FILE -D tovik_directories_record=FILE -P uninstall.cmake
if(NOT EXISTS "${tovik_manifest}")
  message(FATAL_ERROR "Nothing to uninstall: there is no ${tovik_manifest}, which cmake --install writes")
endif()
set(destdir "$ENV{DESTDIR}")
set(directories "")
if(EXISTS "${tovik_directories_record}")
  file(STRINGS "${tovik_directories_record}" directories)
  list(POP_FRONT directories recorded_destdir)
  string(REGEX REPLACE "^DESTDIR=" "" destdir "${recorded_destdir}")
endif()

file(STRINGS "${tovik_manifest}" files)
foreach(file IN LISTS files)
  set(file "${destdir}${file}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    if(IS_DIRECTORY "${file}" AND NOT IS_SYMLINK "${file}")
      message(STATUS "Left in place, a directory now: ${file}")
    else()
      message(STATUS "Removing: ${file}")
      file(REMOVE "${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()

list(REVERSE directories)
foreach(directory IN LISTS directories)
  set(directory "${destdir}${directory}")
  if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
    file(GLOB entries LIST_DIRECTORIES true "${directory}/*" "${directory}/.*")
    if(entries STREQUAL "")
      message(STATUS "Removing the empty directory: ${directory}")
      file(REMOVE_RECURSE "${directory}")
    endif()
  endif()
endforeach()
file(REMOVE "${tovik_manifest}" "${tovik_directories_record}")
