# Cross-compiles the 64-bit room (the simulated DLL and the framework entry
# points for 64-bit programs) with MinGW-w64 for x86-64, win32 thread model,
# everything linked statically, as the 32-bit build (toolchain-mingw-i686.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVIK_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
