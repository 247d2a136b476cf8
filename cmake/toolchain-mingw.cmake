# What both MinGW-w64 toolchains share (toolchain-mingw-i686.cmake and
# toolchain-mingw-x86_64.cmake set CMAKE_SYSTEM_PROCESSOR and
# TARVIK_MINGW_PREFIX, then include this): the win32 thread model's
# compilers, and the MinGW root for the libraries, headers and packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${TARVIK_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TARVIK_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER  ${TARVIK_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${TARVIK_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages: the MinGW root and the prefixes a project names (CMAKE_PREFIX_PATH),
# so that find_package(tarvik) finds an installed tarvik.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Archives through GCC's wrappers, whose index names the symbols of the
# link-time optimisation's code too: the programs are optimised as one
# whole, their libraries included (cmake/tarvik_build.cmake).
find_program(CMAKE_AR NAMES ${TARVIK_MINGW_PREFIX}-gcc-ar-win32 ${TARVIK_MINGW_PREFIX}-gcc-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${TARVIK_MINGW_PREFIX}-gcc-ranlib-win32 ${TARVIK_MINGW_PREFIX}-gcc-ranlib REQUIRED)
