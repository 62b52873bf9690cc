# The version of the host's CLI11 headers, for find_package(CLI11 VERSION).
find_file(_cli11_version_header CLI/Version.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
set(PACKAGE_VERSION 0)
if(_cli11_version_header)
  file(STRINGS ${_cli11_version_header} _cli11_line REGEX "#define CLI11_VERSION \"")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" PACKAGE_VERSION "${_cli11_line}")
endif()
# Any newer version will do, as with CLI11's own package file.
set(PACKAGE_VERSION_COMPATIBLE FALSE)
if(NOT PACKAGE_FIND_VERSION OR PACKAGE_VERSION VERSION_GREATER_EQUAL PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
if(PACKAGE_VERSION VERSION_EQUAL PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_EXACT TRUE)
endif()
unset(_cli11_version_header)
unset(_cli11_line)
