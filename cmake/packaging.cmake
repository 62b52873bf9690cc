# Installing and packaging the two programs: `cmake --install`, then
# `cpack -G DEB` (Linux) or `cpack -G ZIP` (Windows).
include(GNUInstallDirs)
install(TARGETS landscape scenegen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME landscape)
set(CPACK_PACKAGE_VENDOR "The landscape developers")
set(CPACK_PACKAGE_CONTACT "The landscape developers <landscape@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "One-shot console ray tracer of a landscape, with a scene generator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # dpkg-shlibdeps can only look up libraries of the host's architecture
  # unless the target's own packages are installed, which a cross toolchain
  # does not need: name the C and C++ runtimes the programs link instead.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
