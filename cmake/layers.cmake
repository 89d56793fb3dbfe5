# SPDX-License-Identifier: MIT
# The program's folders are layers, each a static library that names the layers it builds on.
# Every layer includes through the one root src/, so that compiler messages, the compile database
# and an editor's jumps name the files where they are. What a layer may include is checked
# instead: before a layer's library is built, cmake/check_layer_includes.cmake reads every source
# and header of its folder and fails the build, naming the file, the header and the layer, for an
# include of a folder that is neither its own nor one of the layers it builds on (and theirs).
#
#   tovik_layer(NAME FOLDER [DEPENDS LAYER...])
function(tovik_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "DEPENDS")
  # The folders this layer sees: its own, and those each layer it builds on sees.
  set(seen ${folder})
  foreach(below IN LISTS layer_DEPENDS)
    get_property(below_seen GLOBAL PROPERTY tovik_layer_seen_${below})
    if(NOT below_seen)
      message(FATAL_ERROR "tovik_layer(${name}): ${below} is no layer defined before it")
    endif()
    list(APPEND seen ${below_seen})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY tovik_layer_seen_${name} ${seen})
  set_property(GLOBAL PROPERTY tovik_layer_folder_${name} ${folder})

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(stamp ${PROJECT_BINARY_DIR}/layer_checks/${name}.checked)
  string(REPLACE ";" "|" seen_arg "${seen}")
  string(REPLACE ";" "|" files_arg "${sources};${headers}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DFOLDER=${folder} "-DSEEN=${seen_arg}"
            -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src "-DFILES=${files_arg}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${headers} ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMENT "Checking the includes of the ${folder} layer"
    VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${layer_DEPENDS})
    target_compile_options(${name} PRIVATE ${tovik_warnings})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${layer_DEPENDS})
  endif()
  add_dependencies(${name} ${name}_includes)
endfunction()
