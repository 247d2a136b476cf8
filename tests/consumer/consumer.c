/*
 * A small application built against tarvik.h and the import library, as C
 * (C89 or C99) or as C++, with or without <windows.h> first.  It calls
 * every export through the import library in a Wine prefix where the
 * driver is missing, prints each result, and exits 1 on any wrong one.
 */
#ifdef TARVIK_WITH_WINDOWS_H
#include <windows.h>
#endif
#include <stdio.h>

#include "call_every_export.h"

static void report(const char *name, int got, int want) {
    printf("%s %d%s\n", name, got, got == want ? "" : " WRONG");
}

int main(void) {
    const unsigned wrong = call_every_export(report);
    printf("%u wrong\n", wrong);
    return wrong == 0 ? 0 : 1;
}
