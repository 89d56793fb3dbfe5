# SPDX-License-Identifier: MIT
# Removes what the installs from a build folder put in place, by the records each install left in
# its install-records/ (cmake/install_record.cmake): every file of the install, then each
# directory it made once that is empty, the deepest first, and then the record, which is spent. A
# directory that holds anything else stays, and so does every directory that was there before the
# install. The files are looked for under the DESTDIR that install had.
#
# Every install the running user made is removed; run by root, every install. An install that
# another user made is left with a note, for that user (root's, for sudo) to remove. With prefix
# given, only the installs into that prefix are looked at.
#
#   cmake -D tovik_records=DIRECTORY [-D prefix=PREFIX] -P uninstall.cmake
#
# The build folder's uninstall.cmake sets tovik_records and runs this, and so does the uninstall
# target.
if(NOT DEFINED tovik_records)
  message(FATAL_ERROR "uninstall.cmake needs -D tovik_records=DIRECTORY, the build folder's install-records")
endif()
set(wanted "")
if(DEFINED prefix AND NOT prefix STREQUAL "")
  get_filename_component(wanted "${prefix}" ABSOLUTE)
  string(REGEX REPLACE "(.)/+$" "\\1" wanted "${wanted}")
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT uid MATCHES "^[0-9]+$")
  message(FATAL_ERROR "id -u gave no user id (${status})")
endif()

file(GLOB records LIST_DIRECTORIES false "${tovik_records}/*.txt")
list(SORT records)
set(removed 0)
set(others "")
foreach(record IN LISTS records)
  file(STRINGS "${record}" lines)
  set(destdir "")
  set(place "")
  set(owner "")
  set(files "")
  set(directories "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^DESTDIR=(.*)$")
      set(destdir "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^PREFIX=(.*)$")
      set(place "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^UID=(.*)$")
      set(owner "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^file (.*)$")
      list(APPEND files "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^directory (.*)$")
      list(APPEND directories "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT wanted STREQUAL "" AND NOT place STREQUAL wanted)
    continue()
  endif()
  set(where "${destdir}${place}")
  if(NOT uid STREQUAL "0" AND NOT uid STREQUAL owner)
    message(STATUS "Left in place, the install into ${where} of another user (user id ${owner}): "
                   "uninstall it as that user, with sudo if that is root")
    list(APPEND others "${where}")
    continue()
  endif()

  message(STATUS "Uninstalling the install into ${where}")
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
  file(REMOVE "${record}")
  math(EXPR removed "${removed} + 1")
endforeach()

if(removed EQUAL 0)
  if(NOT others STREQUAL "")
    list(JOIN others ", " others)
    message(FATAL_ERROR "Nothing to uninstall for this user: the install into ${others} was made by another user; "
                        "uninstall it as that user (sudo cmake --build BUILD --target uninstall for root's)")
  elseif(NOT wanted STREQUAL "")
    message(FATAL_ERROR "Nothing to uninstall: no install into ${wanted} is recorded in ${tovik_records}")
  else()
    message(FATAL_ERROR "Nothing to uninstall: no install is recorded in ${tovik_records}, where cmake --install records each")
  endif()
endif()
