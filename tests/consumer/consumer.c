/*
 * A small application built against tarvik.h and the import library, as C
 * (C89 or C99) or as C++, with or without <windows.h> first.  It resolves
 * every export through the import library and calls a few of them in a
 * Wine prefix where the driver is missing.
 */
#ifdef TARVIK_WITH_WINDOWS_H
#include <windows.h>
#endif
#include <stdio.h>

#include "tarvik.h"
#include "export_list.h"

typedef void (*any_function)(void);

#define TARVIK_EXPORT(name, ordinal, args) (any_function)&name,
static const any_function every_export[] = {TARVIK_ALL_EXPORTS};
#undef TARVIK_EXPORT

int main(void) {
    unsigned resolved = 0;
    unsigned i;
    int probe;
    int byte;
    int line;
    for (i = 0; i < sizeof every_export / sizeof every_export[0]; ++i) {
        if (every_export[i] != 0) ++resolved;
    }
    probe = Test_Tarvik();
    byte = Read_Port_Bit(0x378);
    line = Strobe_On(0x378);
    fflush(stdout);
    printf("resolved %u exports; LibMain %d, _WEP %d, Test_Tarvik %d, Read_Port_Bit %d, Strobe_On %d\n",
           resolved, LibMain(), _WEP(), probe, byte, line);
    return (resolved == 48 && probe == 1 && byte == -1 && line == -1) ? 0 : 1;
}
