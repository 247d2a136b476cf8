# Cross-compiles the 64-bit room (the simulated DLL and the framework entry
# points for 64-bit programs) with MinGW-w64 for x86-64, win32 thread model,
# everything linked statically, as the 32-bit build (toolchain-mingw-i686.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TARVIK_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TARVIK_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER  ${TARVIK_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${TARVIK_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
