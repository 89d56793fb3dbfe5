# SPDX-License-Identifier: MIT
# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE). A program linked
# statically needs no other package, so its Debian package has no Depends field by design; cpack
# says so in a line that reads like a warning ("CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package
# will have no dependencies"). That one line is said plainly instead; every other message passes
# through unchanged, each argument as it was given.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TOVIK_STATIC)
  function(message)
    if(ARGC EQUAL 2 AND ARGV0 STREQUAL "STATUS" AND ARGV1 MATCHES "^CPACK_DEBIAN_PACKAGE_DEPENDS not set")
      _message(STATUS "The program is linked statically: the package depends on no other package.")
      return()
    endif()
    set(call "_message(")
    math(EXPR last "${ARGC} - 1")
    if(last GREATER_EQUAL 0)
      foreach(index RANGE ${last})
        string(APPEND call " [==[${ARGV${index}}]==]")
      endforeach()
    endif()
    string(APPEND call ")")
    cmake_language(EVAL CODE "${call}")
  endfunction()
endif()
