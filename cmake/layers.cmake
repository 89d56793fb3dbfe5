# SPDX-License-Identifier: MIT
# The program's folders are layers, each a static library that names the layers it builds on.
# A library sees the headers of its own folder and of those layers only: each has an include
# root of its own in the build tree, holding a link to its folder under the folder's own path,
# so that "textio/files/file_table.h" resolves for the files layer and the layers above it, and
# an include that runs up a layer fails to build.
#
#   tovik_layer(NAME FOLDER [DEPENDS LAYER...])
function(tovik_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "DEPENDS")
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${layer_DEPENDS})
    target_compile_options(${name} PRIVATE ${tovik_warnings})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${layer_DEPENDS})
  endif()
endfunction()
