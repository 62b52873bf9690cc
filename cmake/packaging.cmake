# Installing and packaging the two programs: `cmake --install`, then
# `cpack -G DEB` (Linux) or `cpack -G ZIP` (Windows).
include(GNUInstallDirs)
install(TARGETS landscape scenegen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The README with the pictures it shows, and what may be done with them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Every picture the README links to, so that none is missed as pictures come.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REGEX MATCHALL "\\(docs/[A-Za-z0-9_.-]+\\.png\\)" links "${readme}")
set(readme_pictures "")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\((.*)\\)$" "${PROJECT_SOURCE_DIR}/\\1" picture "${link}")
  list(APPEND readme_pictures ${picture})
endforeach()
list(REMOVE_DUPLICATES readme_pictures)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${readme_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

if(WIN32)
  # Windows users get a scene to render at once, made by the scenegen just
  # built (under the emulator in a cross build), and a word on how to go on.
  set(scene ${CMAKE_BINARY_DIR}/package-scene)
  add_custom_command(OUTPUT ${scene}/malli.bmp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${scene}
    COMMAND scenegen --out . --seed 1
    WORKING_DIRECTORY ${scene}
    DEPENDS scenegen
    COMMENT "Generating the demo scene of the package"
    VERBATIM)
  add_custom_target(package_scene ALL DEPENDS ${scene}/malli.bmp)
  install(DIRECTORY ${scene}/ DESTINATION demo)
  configure_file(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
else()
  # Manual pages, compressed as Debian keeps them.
  foreach(page landscape scenegen)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    configure_file(${source} ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    file(ARCHIVE_CREATE OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz PATHS ${CMAKE_BINARY_DIR}/man/${page}.1
         FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9 MTIME 0)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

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
  # does not need: the versions come from the staged programs instead.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_LANDSCAPE_READELF ${CMAKE_READELF})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
