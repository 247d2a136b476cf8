# Cross-compiles for 32-bit Windows with MinGW-w64.
# The -win32 thread model: the C++ runtime's locks (thread-safe statics, the
# unwinder) are Windows' own, where the -posix model links winpthread, which
# imports Vista's GetTickCount64 and so keeps a program from loading on XP.
# There is no std::thread or std::mutex in this model: the simulated
# machine's lock is a critical section (sim/lock_windows.cpp).  Everything
# is linked statically so that only system DLLs are imported.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARVIK_MINGW_PREFIX i686-w64-mingw32)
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

# Windows programs built here run under Wine (ctest, the demo, the benchmark).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
