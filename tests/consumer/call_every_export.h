/*
 * Calls every export of tarvik.dll once, through the import library, in a
 * prefix where the driver is missing, and hands each result to `report`
 * with the result it must be: -1 for all but three exports, which always
 * answer 1.  Returns the number of wrong results.
 */
#ifndef TARVIK_CALL_EVERY_EXPORT_H
#define TARVIK_CALL_EVERY_EXPORT_H

#include "lines/export_list.h"
#include "tarvik.h"

typedef void (*any_function)(void);
typedef int(TARVIK_CALL *call0)(void);
typedef int(TARVIK_CALL *call1)(unsigned int);
typedef int(TARVIK_CALL *call2)(unsigned int, unsigned int);

struct consumer_export {
    const char *name;
    int arguments;
    any_function function;
};

static int expected_without_driver(const char *name) {
    const char *const always_one[3] = {"Test_Tarvik", "LibMain", "_WEP"};
    int i;
    for (i = 0; i < 3; ++i) {
        const char *a = always_one[i];
        const char *b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == 0 && *b == 0) return 1;
    }
    return -1;
}

static unsigned call_every_export(void (*report)(const char *name, int got, int want)) {
#define TARVIK_EXPORT(name, ordinal, args) {#name, args, (any_function)&name},
    const struct consumer_export every_export[] = {TARVIK_ALL_EXPORTS};
#undef TARVIK_EXPORT
    unsigned wrong = 0;
    unsigned i;
    for (i = 0; i < sizeof every_export / sizeof every_export[0]; ++i) {
        const struct consumer_export *e = &every_export[i];
        const int want = expected_without_driver(e->name);
        int got;
        if (e->arguments == 0) {
            got = ((call0)e->function)();
        } else if (e->arguments == 1) {
            got = ((call1)e->function)(0x378);
        } else {
            got = ((call2)e->function)(0x378, 0x01);
        }
        report(e->name, got, want);
        if (got != want) ++wrong;
    }
    return wrong + (i == 48 ? 0 : 1);
}

#endif
