# The package as a user installs it: made by CPack, unpacked into a scratch
# root, and the installed scenegen and landscape render the demo scene with
# the pinned picture.
#   cmake -DBUILD_DIR=... -DCPACK=... -DGENERATOR=DEB|ZIP -DWORK=... -DEXPECTED_SHA256=...
#         [-DEMULATOR="words of the emulator command"] -P check_package.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out ${run_options})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked ${WORK}/scene)

run("cpack -G ${GENERATOR}" ${CPACK} -G ${GENERATOR} -B ${WORK}/out --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB package ${WORK}/out/*.deb ${WORK}/out/*.zip)
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${WORK}/out, found: ${package}")
endif()
message(STATUS "Package: ${package}")

if(GENERATOR STREQUAL "DEB")
  run("dpkg -x" dpkg -x ${package} ${WORK}/unpacked)
  run("dpkg-deb -f" dpkg-deb -f ${package} Depends)
  message(STATUS "Depends: ${run_output}")
  # With the versions the programs need: the C library's since 2.34 holds
  # the thread functions, and GCC 12's C++ library is what they were built with.
  if(NOT run_output MATCHES "libc6 \\(>= 2\\.3[4-9]\\)" OR NOT run_output MATCHES "libstdc\\+\\+6 \\(>= 1[2-9]\\)"
     OR NOT run_output MATCHES "libgcc-s1 \\(>= [3-9]")
    message(FATAL_ERROR "the package does not depend on the versions of the C and C++ runtimes it needs: ${run_output}")
  endif()
else()
  set(run_options WORKING_DIRECTORY ${WORK}/unpacked)
  run("unzip" ${CMAKE_COMMAND} -E tar xf ${package})
  unset(run_options)
endif()

file(GLOB_RECURSE contents ${WORK}/unpacked/*)
set(landscape ${contents})
list(FILTER landscape INCLUDE REGEX "/bin/landscape(\\.exe)?$")
set(scenegen ${contents})
list(FILTER scenegen INCLUDE REGEX "/bin/scenegen(\\.exe)?$")
# Beside the programs: the README with its pictures and the copyright file,
# and the manual pages (Debian) or the demo scene and a word on it (Windows).
set(expected /doc/landscape/README.md /doc/landscape/copyright /doc/landscape/docs/demo.png
             /doc/landscape/docs/real-place.png)
if(GENERATOR STREQUAL "DEB")
  list(APPEND expected /man/man1/landscape.1.gz /man/man1/scenegen.1.gz)
else()
  list(APPEND expected /README.txt /demo/malli.bmp /demo/img/snow_parallax.bmp)
endif()
list(APPEND expected /bin/landscape /bin/scenegen)
foreach(file IN LISTS expected)
  set(found ${contents})
  list(FILTER found INCLUDE REGEX "${file}(\\.exe)?$")
  if(NOT found)
    message(FATAL_ERROR "the package lacks ${file}: ${contents}")
  endif()
endforeach()

set(emulator "")
if(EMULATOR)
  separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
  list(POP_FRONT emulator program)
  find_program(emulator_path ${program} REQUIRED)
  list(PREPEND emulator ${emulator_path})
endif()

# Each manual page is a page of its program's version and names every option
# that the program's --help names.
if(GENERATOR STREQUAL "DEB")
  foreach(page landscape scenegen)
    run("gzip -dc ${page}.1.gz" gzip -dc ${WORK}/unpacked/usr/share/man/man1/${page}.1.gz)
    set(text "${run_output}")
    string(TOUPPER ${page} title)
    if(NOT text MATCHES "\\.TH ${title} 1 \"\" \"landscape [0-9]")
      message(FATAL_ERROR "${page}.1 is no manual page of a landscape version:\n${text}")
    endif()
    run("installed ${page} --help" ${emulator} ${${page}} --help)
    string(REGEX MATCHALL "--[a-z]+" options "${run_output}")
    list(REMOVE_DUPLICATES options)
    foreach(option IN LISTS options)
      string(REPLACE "-" "\\\\-" escaped ${option})
      if(NOT text MATCHES "${escaped}")
        message(FATAL_ERROR "${page}.1 does not describe ${option}, which ${page} --help names")
      endif()
    endforeach()
  endforeach()
endif()

if(GENERATOR STREQUAL "ZIP")
  # The shipped demo scene is the one the pinned picture comes from.
  file(GLOB shipped ${WORK}/unpacked/*/demo)
  file(COPY ${shipped}/ DESTINATION ${WORK}/scene)
else()
  run("installed scenegen" ${emulator} ${scenegen} --out ${WORK}/scene --seed 1)
endif()
# Input at its end, so that the wait for Enter returns at once; no desktop
# viewer on the path (Windows goes by the file association instead).
file(WRITE ${WORK}/empty "")
set(run_options WORKING_DIRECTORY ${WORK}/scene INPUT_FILE ${WORK}/empty)
set(no_viewer ${CMAKE_COMMAND} -E env PATH=/nonexistent)
if(GENERATOR STREQUAL "ZIP")
  set(no_viewer "")  # wine's own scripts need the path
endif()
run("installed landscape" ${no_viewer} ${emulator} ${landscape})
unset(run_options)
if(NOT run_output MATCHES "It's done. Result saved in teos.bmp")
  message(FATAL_ERROR "unexpected output of the installed landscape:\n${run_output}")
endif()
file(SHA256 ${WORK}/scene/teos.bmp sha)
if(NOT sha STREQUAL EXPECTED_SHA256)
  message(FATAL_ERROR "the installed landscape drew ${sha}, not ${EXPECTED_SHA256}")
endif()
message(STATUS "The installed landscape drew the demo picture, SHA-256 ${sha}")
