# Run by CPack on the staged files of a cross-built Debian package (see
# packaging.cmake): its dependencies, from the symbol versions that its
# programs ask of each library. dpkg-shlibdeps cannot do this: it looks the
# libraries up among the host's packages, and a cross tool chain installs the
# target's under other names.
#   CPACK_LANDSCAPE_READELF   the target's readelf

# Debian's package of each library the programs may link.
set(library_packages
  libc.so.6 libc6  libm.so.6 libc6  ld-linux-aarch64.so.1 libc6
  libstdc++.so.6 libstdc++6  libgcc_s.so.1 libgcc-s1)
# The version of Debian's libstdc++6 that brought each symbol version, from
# its symbols file; glibc and libgcc versions are named after their own.
set(libstdcxx_versions
  GLIBCXX_3.4 4.1.1  GLIBCXX_3.4.9 4.2.1  GLIBCXX_3.4.10 4.3  GLIBCXX_3.4.11 4.4
  GLIBCXX_3.4.12 4.4  GLIBCXX_3.4.13 4.4.2  GLIBCXX_3.4.14 4.5  GLIBCXX_3.4.15 4.6
  GLIBCXX_3.4.16 4.6  GLIBCXX_3.4.17 4.7  GLIBCXX_3.4.18 4.8  GLIBCXX_3.4.19 4.8
  GLIBCXX_3.4.20 4.9  GLIBCXX_3.4.21 5.2  GLIBCXX_3.4.22 6  GLIBCXX_3.4.23 10.2
  GLIBCXX_3.4.24 7  GLIBCXX_3.4.25 8  GLIBCXX_3.4.26 9  GLIBCXX_3.4.27 9.1
  GLIBCXX_3.4.28 10.2  GLIBCXX_3.4.29 11  GLIBCXX_3.4.30 12
  CXXABI_1.3 4.1.1  CXXABI_1.3.1 4.1.1  CXXABI_1.3.2 4.3  CXXABI_1.3.3 4.3  CXXABI_1.3.4 4.3
  CXXABI_1.3.5 4.3  CXXABI_1.3.6 4.3  CXXABI_1.3.7 4.3  CXXABI_1.3.8 4.3  CXXABI_1.3.9 5
  CXXABI_1.3.10 6  CXXABI_1.3.11 10.2  CXXABI_1.3.12 9  CXXABI_1.3.13 11)

# The value after `key` in the list of key-value pairs `table`.
function(look_up table key out)
  list(FIND ${table} ${key} at)
  if(at LESS 0)
    message(FATAL_ERROR "${key}: not in ${table} in ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET ${table} ${at} value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The version of package that symbol version `node` needs.
function(needed_version package node out)
  if(package STREQUAL "libstdc++6")
    look_up(libstdcxx_versions ${node} version)
  elseif(node MATCHES "^(GLIBC|GCC)_([0-9.]+)$")
    set(version ${CMAKE_MATCH_2})
  else()
    message(FATAL_ERROR "${node}: no rule for the version of ${package} it needs")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
set(packages "")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_LANDSCAPE_READELF} -V --wide ${program}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_LANDSCAPE_READELF} -V ${program} failed")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(package "")
  foreach(line IN LISTS lines)
    if(line MATCHES "File: ([^ ]+)")
      look_up(library_packages ${CMAKE_MATCH_1} package)
      list(APPEND packages ${package})
    elseif(package AND line MATCHES "Name: ([^ ]+)")
      needed_version(${package} ${CMAKE_MATCH_1} version)
      if(NOT DEFINED least_${package} OR version VERSION_GREATER least_${package})
        set(least_${package} ${version})
      endif()
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(depends "")
foreach(package IN LISTS packages)
  list(APPEND depends "${package} (>= ${least_${package}})")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
