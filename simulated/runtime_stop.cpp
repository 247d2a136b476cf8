// Where the C++ library would throw inside the simulated DLL (a string
// that cannot be made: memory exhausted), the process ends as an uncaught
// exception would have ended it, with one line on stderr that names the
// DLL and exit code 3, which msvcrt's abort gives; TerminateProcess, so
// that nothing of the process runs after it, the DLL's detach included.
// The lock of the shared PC, if held, is taken up by the next process as
// that of a holder that has ended.
#include "runtime/stop.h"

#include <windows.h>

#include <cstdio>

[[noreturn]] void tarvik::runtime::stop(const char *what) {
    std::fputs("tarvik.dll (simulated): internal error: ", stderr);
    std::fputs(what != nullptr ? what : "", stderr);
    std::fputs(" (this should never happen; please report it)\n", stderr);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(INFINITE);
}
