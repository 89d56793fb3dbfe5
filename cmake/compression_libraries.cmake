# SPDX-License-Identifier: MIT
# The decompressors that compressed caller logs are read through: zlib (gzip), liblzma (xz),
# libzstd (zstd) and libbz2 (bzip2), from Debian's -dev packages of the target's architecture.
# Where the program is linked statically (cmake/program_runtime.cmake), their static archives are
# linked, so that it still loads no library at start; otherwise the shared libraries are.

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

# Links them to target, the layer that reads the caller log.
function(tovik_link_decompressors target)
  target_link_libraries(${target} PUBLIC ${tovik_decompressor_libraries})
  target_include_directories(${target} SYSTEM PUBLIC ${tovik_decompressor_includes})
endfunction()
