# Shared by the cross toolchain files: look for the target's libraries and
# headers only in its own root, and run the target's programs through the
# emulator the toolchain names (CTest, test discovery and the tests that start
# the built programs all go through it).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config would report the host's libraries (GDAL, say): there
# are none for the target, so it reports nothing.
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Header-only packages are the same for every target. CLI11 is taken from the
# host through a small package file that exposes only its headers (not the
# whole host include folder, which would shadow the target's C library); stb's
# headers are copied likewise (bitmap/CMakeLists.txt).
set(CLI11_DIR "${CMAKE_CURRENT_LIST_DIR}/host-packages/CLI11" CACHE PATH
    "Package folder of the host's header-only CLI11")
