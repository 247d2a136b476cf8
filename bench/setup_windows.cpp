// Under Wine: the direct side runs this program's own copy of the Windows
// platform (the real CreateFileA/CloseHandle, with the prefix mapping
// \\.\giveio, and the same IN/OUT instructions as the library), and one
// exception handler emulates the port instructions for both sides.
#include <windows.h>

#include <cstdio>

#include "bench.h"
#include "emulator.h"
#include "tarvik.h"

namespace bench {

namespace {
tarvik::sim::Machine g_machine;
LARGE_INTEGER g_frequency;
}  // namespace

double now_ns() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(g_frequency.QuadPart);
}

bool prepare() {
    QueryPerformanceFrequency(&g_frequency);
    g_machine.set_logging(false);
    tarvik::sim::win32::emulate_port_instructions(g_machine);
    if (Test_Tarvik() != 0) {
        std::fprintf(stderr,
                     "bench: \\\\.\\giveio does not open; run it in the mapped Wine prefix\n");
        return false;
    }
    return true;
}

const char *build_name() { return "tarvik.dll under Wine, real CreateFileA, emulated IN/OUT"; }

}  // namespace bench
