# CLI11 for a cross build: the host's headers (header-only, so they suit any
# target), copied into the build tree so that only CLI/ is on the include
# path. Defines CLI11::CLI11 as CLI11's own package file does.
if(TARGET CLI11::CLI11)
  return()
endif()
find_path(LANDSCAPE_HOST_CLI11_INCLUDE CLI/CLI.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LANDSCAPE_HOST_CLI11_INCLUDE)
  set(CLI11_FOUND FALSE)
  return()
endif()
set(_cli11_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${LANDSCAPE_HOST_CLI11_INCLUDE}/CLI DESTINATION ${_cli11_copy})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_COMPILE_FEATURES cxx_std_11
  INTERFACE_INCLUDE_DIRECTORIES ${_cli11_copy})
set(CLI11_FOUND TRUE)
unset(_cli11_copy)
