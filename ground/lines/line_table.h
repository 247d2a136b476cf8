/*
 * The seventeen signal lines of a standard PC parallel port: the one table
 * that the line exports, the tests, the tools and the documentation are
 * made from or checked against.
 *
 * Each row is one line, in the order of its pin on the 25-pin connector:
 *   OUTPUT(line, register, mask, inverted, pin, on, off, read)
 *       a line the computer drives: exports line_On (ordinal `on`),
 *       line_Off (`off`) and Read_line (`read`)
 *   INPUT(line, register, mask, inverted, pin, read)
 *       a line the attached device drives: exports Read_line (`read`)
 * `register` names the register (Data at the base address, Status at
 * base + 1, Control at base + 2), `mask` the line's bit in it, and `inverted` is 1
 * where the port hardware inverts the bit (bit set = pin electrically low).
 *
 * Plain preprocessor text, so that C, C++ and the build's generators can
 * all read it.
 */
#ifndef TARVIK_LINE_TABLE_H
#define TARVIK_LINE_TABLE_H

#define TARVIK_LINE_TABLE(OUTPUT, INPUT)                    \
    OUTPUT(Strobe,    Control, 0x01, 1,  1,  5,  6,  7)     \
    OUTPUT(D0,        Data,    0x01, 0,  2,  8,  9, 10)     \
    OUTPUT(D1,        Data,    0x02, 0,  3, 11, 12, 13)     \
    OUTPUT(D2,        Data,    0x04, 0,  4, 14, 15, 16)     \
    OUTPUT(D3,        Data,    0x08, 0,  5, 17, 18, 19)     \
    OUTPUT(D4,        Data,    0x10, 0,  6, 20, 21, 22)     \
    OUTPUT(D5,        Data,    0x20, 0,  7, 23, 24, 25)     \
    OUTPUT(D6,        Data,    0x40, 0,  8, 26, 27, 28)     \
    OUTPUT(D7,        Data,    0x80, 0,  9, 29, 30, 31)     \
    INPUT (Ack,       Status,  0x40, 0, 10, 32)             \
    INPUT (Busy,      Status,  0x80, 1, 11, 33)             \
    INPUT (Pe,        Status,  0x20, 0, 12, 34)             \
    INPUT (Select,    Status,  0x10, 0, 13, 35)             \
    OUTPUT(Autofeed,  Control, 0x02, 1, 14, 36, 37, 38)     \
    INPUT (Error,     Status,  0x08, 0, 15, 39)             \
    OUTPUT(Init,      Control, 0x04, 0, 16, 40, 41, 42)     \
    OUTPUT(Select_In, Control, 0x08, 1, 17, 43, 44, 45)

#define TARVIK_REGISTER_OFFSET_Data    0
#define TARVIK_REGISTER_OFFSET_Status  1
#define TARVIK_REGISTER_OFFSET_Control 2

#endif
