/*
 * An application built with an MSVC-compatible toolchain (clang-cl's
 * target, lld-link) against tarvik.lib.  No C runtime: it calls every
 * export through the import library in a Wine prefix where the driver is
 * missing, and exits with the number of wrong results.
 */
#include "call_every_export.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void ignore(const char *name, int got, int want) {
    (void)name;
    (void)got;
    (void)want;
}

void start(void) { ExitProcess(call_every_export(ignore)); }
