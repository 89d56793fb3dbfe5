# SPDX-License-Identifier: MIT
# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE). A program linked
# statically needs no other package, so its Debian package has no Depends field by design; cpack
# says so in a line that reads like a warning ("CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package
# will have no dependencies"). That one line is said plainly instead; every other message passes
# through unchanged, each argument as it was given.
# Wrapped once only: a second wrapping would make _message the first wrapper, which calls itself.
get_property(tovik_message_wrapped GLOBAL PROPERTY tovik_message_wrapped)
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TOVIK_STATIC AND NOT tovik_message_wrapped)
  set_property(GLOBAL PROPERTY tovik_message_wrapped TRUE)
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
