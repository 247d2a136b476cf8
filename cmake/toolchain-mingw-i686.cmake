# Cross-compiles for 32-bit Windows with MinGW-w64.
# The -win32 thread model: the C++ runtime's locks (thread-safe statics, the
# unwinder) are Windows' own, where the -posix model links winpthread, which
# imports Vista's GetTickCount64 and so keeps a program from loading on XP.
# There is no std::thread or std::mutex in this model: the simulated
# machine's lock is a critical section (sim/lock_windows.cpp).  Everything
# is linked statically so that only system DLLs are imported.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVIK_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)

# Windows programs built here run under Wine (ctest, the demo, the benchmark).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
