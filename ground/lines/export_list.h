/*
 * Every export of tarvik.dll, for code that must cover them all (tests,
 * checks of the module definition and of the language declarations).
 *
 * Define TARVIK_EXPORT(name, ordinal, argument_count), then expand
 * TARVIK_ALL_EXPORTS: it calls TARVIK_EXPORT once per export.  Each
 * argument is one 32-bit stack value, removed by the callee (stdcall).
 */
#ifndef TARVIK_EXPORT_LIST_H
#define TARVIK_EXPORT_LIST_H

#include "lines/line_table.h"

#define TARVIK_EXPORT_OUTPUT_LINE_(line, reg, mask, inv, pin, on, off, read) \
    TARVIK_EXPORT(line##_On, on, 1)                                         \
    TARVIK_EXPORT(line##_Off, off, 1)                                       \
    TARVIK_EXPORT(Read_##line, read, 1)
#define TARVIK_EXPORT_INPUT_LINE_(line, reg, mask, inv, pin, read) \
    TARVIK_EXPORT(Read_##line, read, 1)

#define TARVIK_ALL_EXPORTS                                                    \
    TARVIK_EXPORT(Write_Port_Bit, 1, 2)                                       \
    TARVIK_EXPORT(Read_Port_Bit, 2, 1)                                        \
    TARVIK_EXPORT(Modify_Port_Bit_Off, 3, 2)                                  \
    TARVIK_EXPORT(Modify_Port_Bit_On, 4, 2)                                   \
    TARVIK_LINE_TABLE(TARVIK_EXPORT_OUTPUT_LINE_, TARVIK_EXPORT_INPUT_LINE_) \
    TARVIK_EXPORT(Test_Tarvik, 46, 0)                                         \
    TARVIK_EXPORT(LibMain, 47, 0)                                             \
    TARVIK_EXPORT(_WEP, 48, 0)

#endif
