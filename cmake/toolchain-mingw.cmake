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
