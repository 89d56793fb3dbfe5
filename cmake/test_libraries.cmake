# SPDX-License-Identifier: MIT
# Whether the test suite is built (TOVIK_TESTS): its libraries are looked for unless it is OFF,
# and one line says what was decided and why. With ON, a missing library stops the configure.
set(tovik_tests_choices AUTO ON OFF)
string(TOUPPER "${TOVIK_TESTS}" tovik_tests_choice)
# ON, OFF and CMake's other spellings of true and false are taken as ON and OFF.
if(NOT tovik_tests_choice STREQUAL "AUTO")
  if(TOVIK_TESTS)
    set(tovik_tests_choice ON)
  else()
    set(tovik_tests_choice OFF)
  endif()
endif()

set(tovik_build_tests OFF)
if(tovik_tests_choice STREQUAL "OFF")
  message(STATUS "Tovik tests: not built (TOVIK_TESTS=OFF)")
else()
  list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/modules)
  find_package(GTest QUIET)
  find_package(libvterm QUIET)
  set(tovik_tests_missing "")
  if(NOT GTest_FOUND)
    list(APPEND tovik_tests_missing "GoogleTest (libgtest-dev)")
  endif()
  if(NOT libvterm_FOUND)
    list(APPEND tovik_tests_missing "libvterm (libvterm-dev, found through pkg-config)")
  endif()
  list(JOIN tovik_tests_missing " and " tovik_tests_missing_text)
  if(NOT tovik_tests_missing)
    set(tovik_build_tests ON)
    message(STATUS "Tovik tests: built (TOVIK_TESTS=${tovik_tests_choice}, GoogleTest and libvterm found)")
  elseif(tovik_tests_choice STREQUAL "ON")
    message(FATAL_ERROR "TOVIK_TESTS=ON, but ${tovik_tests_missing_text} not found: install them "
                        "(scripts/setup.sh does), or configure with -DTOVIK_TESTS=AUTO or OFF")
  else()
    message(STATUS "Tovik tests: not built (TOVIK_TESTS=AUTO, ${tovik_tests_missing_text} not found)")
  endif()
endif()

# A build folder configured with the tests before keeps their CTest files, which would run a list
# of tests that are no longer built: without the tests, ctest finds none.
if(NOT tovik_build_tests)
  file(REMOVE ${PROJECT_BINARY_DIR}/CTestTestfile.cmake ${PROJECT_BINARY_DIR}/tests/CTestTestfile.cmake)
endif()
