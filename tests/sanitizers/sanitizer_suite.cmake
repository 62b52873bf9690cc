# The whole suite once more, built with the sanitizers in a tree of its own:
# configure, build and test as `cmake` and `ctest` would from a console, so
# that CMAKE_BUILD_PARALLEL_LEVEL limits this build's jobs as it does the
# outer one's (`ctest --build-and-test` runs every build on all cores).
#   cmake -DSOURCE=... -DBINARY=... -DGENERATOR=... -P sanitizer_suite.cmake
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} of the sanitizer tree failed (${rc})")
  endif()
endfunction()

step("configuring" ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
     -DCMAKE_BUILD_TYPE=Debug -DLANDSCAPE_SANITIZE=ON -DLANDSCAPE_BENCH=OFF
     -DLANDSCAPE_NESTED_SANITIZER_TESTS=OFF)
step("building" ${CMAKE_COMMAND} --build ${BINARY})
step("testing" ${CMAKE_CTEST_COMMAND} --test-dir ${BINARY} --output-on-failure -j 4 --no-tests=error)
