# SPDX-License-Identifier: MIT
# libvterm, the terminal emulator the screen tests run the program in, through pkg-config: the
# imported target libvterm::libvterm and libvterm_FOUND. As a find module it honours
# CMAKE_DISABLE_FIND_PACKAGE_libvterm like every other package.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBVTERM QUIET IMPORTED_TARGET vterm)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(libvterm REQUIRED_VARS LIBVTERM_LINK_LIBRARIES VERSION_VAR LIBVTERM_VERSION)
if(libvterm_FOUND AND NOT TARGET libvterm::libvterm)
  add_library(libvterm::libvterm ALIAS PkgConfig::LIBVTERM)
endif()
