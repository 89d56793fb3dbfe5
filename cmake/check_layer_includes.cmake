# SPDX-License-Identifier: MIT
# Fails, naming each file, header and layer, where a file of a layer includes a header of the
# program that lies outside the folders the layer sees (its own and those of the layers it builds
# on). Run by cmake/layers.cmake before each layer's library is built, and by tests/layers/.
#
#   cmake -DLAYER=NAME -DFOLDER=FOLDER -DSEEN=FOLDER|... -DSOURCE_ROOT=DIR -DFILES=FILE|...
#         -P check_layer_includes.cmake
#
# An include names a header of the program where it resolves to a file under SOURCE_ROOT: by its
# path there, or, for the quoted form, beside the including file. Any other include (the system's,
# the C++ library's) is none of the layers' business.
foreach(argument LAYER FOLDER SEEN SOURCE_ROOT FILES)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "check_layer_includes.cmake: -D${argument}=... is missing")
  endif()
endforeach()
string(REPLACE "|" ";" seen "${SEEN}")
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE ";" ", " seen_text "${seen}")

set(faults "")
foreach(file IN LISTS files)
  if(file STREQUAL "")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(file_directory ${file} DIRECTORY)
  file(RELATIVE_PATH shown ${SOURCE_ROOT}/.. ${file})
  if(shown MATCHES "^\\.\\./")
    set(shown ${file})
  endif()
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(form ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_2})
    set(resolved "")
    if(form STREQUAL "\"" AND EXISTS ${file_directory}/${header})
      get_filename_component(resolved ${file_directory}/${header} ABSOLUTE)
    elseif(EXISTS ${SOURCE_ROOT}/${header})
      get_filename_component(resolved ${SOURCE_ROOT}/${header} ABSOLUTE)
    endif()
    if(resolved STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH inside ${SOURCE_ROOT} ${resolved})
    if(inside MATCHES "^\\.\\./")
      continue()
    endif()
    get_filename_component(header_folder ${inside} DIRECTORY)
    set(allowed FALSE)
    foreach(folder IN LISTS seen)
      if(header_folder STREQUAL folder OR header_folder MATCHES "^${folder}/")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      if(header_folder STREQUAL "")
        set(header_folder "src/")
      endif()
      string(APPEND faults
             "${shown}: includes \"${header}\" (${header_folder}), which the ${FOLDER} layer "
             "(${LAYER}) does not build on; it sees ${seen_text}\n")
    endif()
  endforeach()
endforeach()

# Each fault on a line of its own, unwrapped, so that an editor can jump to the file.
if(NOT faults STREQUAL "")
  message(NOTICE "${faults}")
  message(FATAL_ERROR "An include runs outside its layer. A layer builds on the layers that its "
                      "tovik_layer(...) line in CMakeLists.txt names.")
endif()
