/*
 * tarvik.h - direct, line-by-line control of a PC parallel port.
 *
 * tarvik.dll is a 32-bit Windows DLL.  Every export that touches a port
 * first opens the port-access driver's device "\\.\giveio" and closes it
 * again at once; a successful open is what lets the calling process execute
 * port instructions.  The driver is installed separately.
 *
 * Arguments
 *   A port is an I/O port number: only the low 16 bits of the argument are
 *   used.  A value or mask is a register byte: only its low 8 bits are used.
 *   Nothing is validated; any 16-bit port may be read or written.
 *
 * Results and errors
 *   Every export returns a 32-bit int.  -1 means the driver could not be
 *   reached: the export then touched no port and wrote the line
 *   "Couldn't access giveio device" followed by a line feed to the C
 *   runtime's stdout stream (msvcrt.dll), without flushing it.  That is the
 *   only error channel: no other error codes, no last-error value, no
 *   dialogs.  If the host program keeps stdout in text mode (msvcrt's
 *   default) the line feed reaches a file or pipe as CR LF; the host owns
 *   that mode, and the library leaves it alone.  A host whose C runtime is
 *   not msvcrt.dll (UCRT: current MSVC, Python, LabVIEW) sees the line only
 *   when msvcrt's stdout is flushed, typically at exit, or never if the
 *   process is killed: rely on the -1.
 *   Test_Tarvik probes the driver without writing anything: 0 reachable,
 *   1 not.  LibMain and _WEP always return 1.
 *
 * Threads
 *   The library keeps no state, takes no locks and has no threads.  Any
 *   thread may call any export at any time.  A read-modify-write of a
 *   register (Modify_Port_Bit_On/Off) is NOT atomic: when several threads
 *   update one port, the caller must serialise those updates, or one of
 *   them can be lost.  Every call opens the driver's device: calls from
 *   several threads or processes at once all succeed only when the driver
 *   accepts overlapping opens; with a driver that allows one open at a
 *   time, concurrent callers get -1.
 *
 * Calling convention
 *   All exports are stdcall (WINAPI) with undecorated names; TARVIK_CALL
 *   spells that convention for C and C++ compilers.
 */
#ifndef TARVIK_H
#define TARVIK_H

#if defined(_WIN32)
#  define TARVIK_CALL __stdcall
#  if defined(TARVIK_BUILDING_LIBRARY)
#    define TARVIK_API
#  else
#    define TARVIK_API __declspec(dllimport)
#  endif
#else
#  define TARVIK_CALL
#  define TARVIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Byte-wide register access (any I/O port) ------------------------- */

/* Writes the low byte of value to port.  0, or -1 without the driver. */
TARVIK_API int TARVIK_CALL Write_Port_Bit(unsigned int port, unsigned int value);
/* Reads one byte from port.  0..255, or -1 without the driver. */
TARVIK_API int TARVIK_CALL Read_Port_Bit(unsigned int port);
/* Reads port, clears the bits of mask's low byte, writes it back.  0, or -1. */
TARVIK_API int TARVIK_CALL Modify_Port_Bit_Off(unsigned int port, unsigned int mask);
/* Reads port, sets the bits of mask's low byte, writes it back.  0, or -1. */
TARVIK_API int TARVIK_CALL Modify_Port_Bit_On(unsigned int port, unsigned int mask);

/* ---- Parallel-port lines (argument: the port's base address) --------
 *
 * On means electrically high, Off electrically low, and a Read returns 1
 * for high and 0 for low: the hardware's inversions of Strobe, Autofeed,
 * Select_In and Busy are already compensated.  Setters return 0; every
 * line export returns -1 when the driver cannot be reached.
 * Registers: data at base, status at base + 1, control at base + 2
 * (16-bit arithmetic: base 0xFFFF puts status at 0 and control at 1).
 */

/* Pin 1, output (control bit 0x01, inverted): drives Strobe high.  0, or -1. */
TARVIK_API int TARVIK_CALL Strobe_On(unsigned int base);
/* Pin 1, output: drives Strobe low.  0, or -1. */
TARVIK_API int TARVIK_CALL Strobe_Off(unsigned int base);
/* Pin 1, output: 1 when Strobe is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Strobe(unsigned int base);
/* Pin 2, output (data bit 0x01): drives D0 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D0_On(unsigned int base);
/* Pin 2, output: drives D0 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D0_Off(unsigned int base);
/* Pin 2, output: 1 when D0 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D0(unsigned int base);
/* Pin 3, output (data bit 0x02): drives D1 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D1_On(unsigned int base);
/* Pin 3, output: drives D1 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D1_Off(unsigned int base);
/* Pin 3, output: 1 when D1 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D1(unsigned int base);
/* Pin 4, output (data bit 0x04): drives D2 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D2_On(unsigned int base);
/* Pin 4, output: drives D2 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D2_Off(unsigned int base);
/* Pin 4, output: 1 when D2 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D2(unsigned int base);
/* Pin 5, output (data bit 0x08): drives D3 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D3_On(unsigned int base);
/* Pin 5, output: drives D3 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D3_Off(unsigned int base);
/* Pin 5, output: 1 when D3 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D3(unsigned int base);
/* Pin 6, output (data bit 0x10): drives D4 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D4_On(unsigned int base);
/* Pin 6, output: drives D4 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D4_Off(unsigned int base);
/* Pin 6, output: 1 when D4 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D4(unsigned int base);
/* Pin 7, output (data bit 0x20): drives D5 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D5_On(unsigned int base);
/* Pin 7, output: drives D5 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D5_Off(unsigned int base);
/* Pin 7, output: 1 when D5 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D5(unsigned int base);
/* Pin 8, output (data bit 0x40): drives D6 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D6_On(unsigned int base);
/* Pin 8, output: drives D6 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D6_Off(unsigned int base);
/* Pin 8, output: 1 when D6 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D6(unsigned int base);
/* Pin 9, output (data bit 0x80): drives D7 high.  0, or -1. */
TARVIK_API int TARVIK_CALL D7_On(unsigned int base);
/* Pin 9, output: drives D7 low.  0, or -1. */
TARVIK_API int TARVIK_CALL D7_Off(unsigned int base);
/* Pin 9, output: 1 when D7 is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_D7(unsigned int base);
/* Pin 10, input (status bit 0x40): 1 when Ack is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Ack(unsigned int base);
/* Pin 11, input (status bit 0x80, inverted): 1 when Busy is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Busy(unsigned int base);
/* Pin 12, input (status bit 0x20): 1 when Pe is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Pe(unsigned int base);
/* Pin 13, input (status bit 0x10): 1 when Select is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Select(unsigned int base);
/* Pin 14, output (control bit 0x02, inverted): drives Autofeed high.  0, or -1. */
TARVIK_API int TARVIK_CALL Autofeed_On(unsigned int base);
/* Pin 14, output: drives Autofeed low.  0, or -1. */
TARVIK_API int TARVIK_CALL Autofeed_Off(unsigned int base);
/* Pin 14, output: 1 when Autofeed is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Autofeed(unsigned int base);
/* Pin 15, input (status bit 0x08): 1 when Error is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Error(unsigned int base);
/* Pin 16, output (control bit 0x04): drives Init high.  0, or -1. */
TARVIK_API int TARVIK_CALL Init_On(unsigned int base);
/* Pin 16, output: drives Init low.  0, or -1. */
TARVIK_API int TARVIK_CALL Init_Off(unsigned int base);
/* Pin 16, output: 1 when Init is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Init(unsigned int base);
/* Pin 17, output (control bit 0x08, inverted): drives Select_In high.  0, or -1. */
TARVIK_API int TARVIK_CALL Select_In_On(unsigned int base);
/* Pin 17, output: drives Select_In low.  0, or -1. */
TARVIK_API int TARVIK_CALL Select_In_Off(unsigned int base);
/* Pin 17, output: 1 when Select_In is high, 0 when low, or -1. */
TARVIK_API int TARVIK_CALL Read_Select_In(unsigned int base);

/* ---- Driver probe and stubs ------------------------------------------- */

/* 0 when the driver's device can be opened, 1 when not; writes nothing. */
TARVIK_API int TARVIK_CALL Test_Tarvik(void);
/* Returns 1 and does nothing else. */
TARVIK_API int TARVIK_CALL LibMain(void);
/* Returns 1 and does nothing else. */
TARVIK_API int TARVIK_CALL _WEP(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVIK_H */
