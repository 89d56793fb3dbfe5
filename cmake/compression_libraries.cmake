# SPDX-License-Identifier: MIT
# The decompressors that compressed caller logs are read through: isa-l or zlib (gzip), liblzma
# (xz), libzstd (zstd) and libbz2 (bzip2), from Debian's -dev packages of the target's architecture
# but for isa-l. Where the program is linked statically (cmake/program_runtime.cmake), their static
# archives are linked, so that it still loads no library at start; otherwise the shared libraries
# are. isa-l is always its static archive, built by scripts/isal.sh (Debian ships none).

# Finds one library and its header; a missing one fails the configure, naming its package.
function(tovik_find_decompressor name header package)
  if(tovik_program_is_static)
    find_library(TOVIK_${name}_LIBRARY NAMES lib${name}.a)
  else()
    find_library(TOVIK_${name}_LIBRARY NAMES ${name})
  endif()
  find_path(TOVIK_${name}_INCLUDE_DIR ${header})
  if(NOT TOVIK_${name}_LIBRARY OR NOT TOVIK_${name}_INCLUDE_DIR)
    message(FATAL_ERROR "Building Tovik needs lib${name} and ${header} (Debian: ${package}; "
                        "scripts/setup.sh build installs it)")
  endif()
  set(tovik_decompressor_libraries ${tovik_decompressor_libraries} ${TOVIK_${name}_LIBRARY} PARENT_SCOPE)
  set(tovik_decompressor_includes ${tovik_decompressor_includes} ${TOVIK_${name}_INCLUDE_DIR} PARENT_SCOPE)
endfunction()

set(tovik_decompressor_libraries "")
set(tovik_decompressor_includes "")
tovik_find_decompressor(z zlib.h zlib1g-dev)
tovik_find_decompressor(lzma lzma.h liblzma-dev)
tovik_find_decompressor(zstd zstd.h libzstd-dev)
tovik_find_decompressor(bz2 bzlib.h libbz2-dev)
list(REMOVE_DUPLICATES tovik_decompressor_includes)

# gzip: isa-l's decompressor, about three times as fast as zlib's (bench/README.md), where
# scripts/isal.sh (run by scripts/setup.sh build and cross) has built its static archive for the
# target's architecture; zlib's otherwise, so that a build without that set-up still works.
# TOVIK_GZIP_DECODER=isal insists on isa-l, =zlib takes zlib whatever is there.
set(TOVIK_GZIP_DECODER AUTO CACHE STRING "The gzip decoder: AUTO (isa-l where built, else zlib), isal or zlib")
set_property(CACHE TOVIK_GZIP_DECODER PROPERTY STRINGS AUTO isal zlib)
set(TOVIK_ISAL_DIR "${PROJECT_SOURCE_DIR}/.cache/isal/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
    "Where scripts/isal.sh built isa-l for the target: lib/libisal.a, include/isa-l/, LICENSE, version")
set(tovik_gzip_decoder zlib)
set(tovik_isal_archive ${TOVIK_ISAL_DIR}/lib/libisal.a)
set(tovik_isal_found OFF)
if(EXISTS ${tovik_isal_archive} AND EXISTS ${TOVIK_ISAL_DIR}/include/isa-l/igzip_lib.h
   AND EXISTS ${TOVIK_ISAL_DIR}/LICENSE AND EXISTS ${TOVIK_ISAL_DIR}/version)
  set(tovik_isal_found ON)
endif()
if(TOVIK_GZIP_DECODER STREQUAL "isal" AND NOT tovik_isal_found)
  message(FATAL_ERROR "TOVIK_GZIP_DECODER=isal, but there is no isa-l archive in ${TOVIK_ISAL_DIR} "
                      "(scripts/isal.sh builds it)")
elseif(NOT TOVIK_GZIP_DECODER MATCHES "^(AUTO|isal|zlib)$")
  message(FATAL_ERROR "TOVIK_GZIP_DECODER is AUTO, isal or zlib, not \"${TOVIK_GZIP_DECODER}\"")
endif()
if(tovik_isal_found AND NOT TOVIK_GZIP_DECODER STREQUAL "zlib")
  set(tovik_gzip_decoder isal)
  file(STRINGS ${TOVIK_ISAL_DIR}/version tovik_isal_version LIMIT_COUNT 1)
  add_library(tovik_isal STATIC IMPORTED)
  set_target_properties(tovik_isal PROPERTIES IMPORTED_LOCATION ${tovik_isal_archive}
                                              INTERFACE_INCLUDE_DIRECTORIES ${TOVIK_ISAL_DIR}/include)
  message(STATUS "Tovik gzip decoder: isa-l ${tovik_isal_version}, linked statically from ${tovik_isal_archive}")
elseif(TOVIK_GZIP_DECODER STREQUAL "zlib")
  message(STATUS "Tovik gzip decoder: zlib (TOVIK_GZIP_DECODER=zlib)")
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^(x86_64|aarch64)-linux-gnu$")
  message(STATUS "Tovik gzip decoder: zlib (no isa-l archive in ${TOVIK_ISAL_DIR}; "
                 "scripts/isal.sh builds it, and the gzip logs read about three times as fast)")
else()
  message(STATUS "Tovik gzip decoder: zlib (isa-l is built for x86-64 and arm64 alone)")
endif()

# Links them to target, the layer that reads the caller log.
function(tovik_link_decompressors target)
  target_link_libraries(${target} PUBLIC ${tovik_decompressor_libraries})
  target_include_directories(${target} SYSTEM PUBLIC ${tovik_decompressor_includes})
  if(tovik_gzip_decoder STREQUAL "isal")
    target_link_libraries(${target} PUBLIC tovik_isal)
    target_compile_definitions(${target} PRIVATE TOVIK_GZIP_ISAL=1)
  endif()
endfunction()
