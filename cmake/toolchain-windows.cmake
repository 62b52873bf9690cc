# 64-bit Windows with MinGW-w64 (Debian g++-mingw-w64-x86-64, the POSIX
# thread variant that std::thread needs), tested under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)

# libstdc++, libgcc and winpthread linked in, so that the programs run on a
# bare Windows without MinGW's DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh)

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
