# Every float intermediate must be rounded to float. 32-bit x86 compilers may
# keep them in 80-bit x87 registers instead (FLT_EVAL_METHOD 2), which changes
# the picture: such a target gets SSE2 arithmetic, or is refused.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(_float_check [=[
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error floats are evaluated in a wider type
#endif
#if defined(_M_IX86) && (!defined(_M_IX86_FP) || _M_IX86_FP < 2)
#error x87 arithmetic
#endif
int main() { return 0; }
]=])

# Compiled only: the question is about the compiler, not the libraries.
cmake_push_check_state(RESET)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles("${_float_check}" LANDSCAPE_FLOATS_EVALUATED_AS_FLOAT)
if(NOT LANDSCAPE_FLOATS_EVALUATED_AS_FLOAT AND NOT MSVC)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("${_float_check}" LANDSCAPE_FLOATS_AS_FLOAT_WITH_SSE2)
  if(LANDSCAPE_FLOATS_AS_FLOAT_WITH_SSE2)
    message(STATUS "Float arithmetic in SSE2 registers (-msse2 -mfpmath=sse), as on 64-bit targets")
    add_compile_options(-msse2 -mfpmath=sse)
    set(LANDSCAPE_FLOATS_EVALUATED_AS_FLOAT ON)
  endif()
endif()
cmake_pop_check_state()
if(NOT LANDSCAPE_FLOATS_EVALUATED_AS_FLOAT)
  message(FATAL_ERROR
    "This compiler evaluates float arithmetic in a wider type (FLT_EVAL_METHOD is not 0), "
    "so the picture would not match other builds. Build for a target with SSE2 or 64-bit "
    "arithmetic, or pass flags that make float sums round to float.")
endif()
unset(_float_check)
