// Under Wine: tarvik.dll is attached to a simulated machine as the tests
// attach it, with the real CreateFileA/CloseHandle (the prefix maps
// \\.\giveio); the direct side runs this program's own copy of the Windows
// platform, whose IN/OUT instructions the same emulation serves, since it
// serves the whole process.
#include <windows.h>

#include <cstdio>
#include <string>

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
    std::string error;
    if (!tarvik::sim::win32::attach(GetModuleHandleA("tarvik.dll"), g_machine,
                                    tarvik::sim::win32::Opens::kReal, &error)) {
        std::fprintf(stderr, "bench: cannot attach the emulator to tarvik.dll: %s\n", error.c_str());
        return false;
    }
    if (Test_Tarvik() != 0) {
        std::fprintf(stderr,
                     "bench: \\\\.\\giveio does not open; run it in the mapped Wine prefix\n");
        return false;
    }
    return true;
}

const char *build_name() { return "tarvik.dll under Wine, real CreateFileA, emulated IN/OUT"; }

}  // namespace bench
