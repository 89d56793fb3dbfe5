# SPDX-License-Identifier: MIT
# How the program itself is linked. Linked statically, it starts in about half the time it takes
# when it loads the shared C++ runtime and C library at every start, and a run on a day's log is
# mostly start-up. It is linked as a static position-independent executable, so the system still
# loads it at an address of its own choosing in every run. Only the program is linked so: the
# tests and the fuzz targets link as usual, and builds with the sanitizers (which cannot link
# statically) link the program as usual too.
option(TOVIK_STATIC_PROGRAM "Link the program statically (not with the sanitizers or the fuzzer)" ON)

# A C library without the start-up code of a static PIE (Debian's armhf has none) links the program
# as usual too: a static program at a fixed address would give up the address of its own in every
# run.
if(TOVIK_STATIC_PROGRAM AND NOT TOVIK_SANITIZE AND NOT TOVIK_TSAN AND NOT TOVIK_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" tovik_links_static_pie)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(TOVIK_STATIC_PROGRAM AND NOT TOVIK_SANITIZE AND NOT TOVIK_TSAN AND NOT TOVIK_FUZZ AND tovik_links_static_pie)
  set(tovik_program_is_static ON)
else()
  set(tovik_program_is_static OFF)
endif()

# Applies the program's link settings to target.
function(tovik_program_runtime target)
  if(tovik_program_is_static)
    target_link_options(${target} PRIVATE -static-pie)
  endif()
endfunction()
