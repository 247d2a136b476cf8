/*
 * An application built with an MSVC-compatible toolchain (clang-cl's
 * target, lld-link) against tarvik.lib.  No C runtime: it resolves every
 * export through the import library, calls a few in a Wine prefix where
 * the driver is missing, and answers through its exit code.
 */
#include "tarvik.h"
#include "export_list.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

typedef void (*any_function)(void);

void start(void) {
#define TARVIK_EXPORT(name, ordinal, args) (any_function)&name,
    any_function every_export[] = {TARVIK_ALL_EXPORTS};
#undef TARVIK_EXPORT
    unsigned resolved = 0;
    unsigned i;
    for (i = 0; i < sizeof every_export / sizeof every_export[0]; ++i) {
        if (every_export[i] != 0) ++resolved;
    }
    ExitProcess(resolved == 48 && LibMain() == 1 && _WEP() == 1 && Test_Tarvik() == 1 &&
                        Read_D0(0x378) == -1 && Write_Port_Bit(0x378, 1) == -1
                    ? 0
                    : 1);
}
